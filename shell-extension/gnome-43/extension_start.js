// SPDX-License-Identifier: GPL-3.0-or-later
// Kelvanu's typing service for GNOME Shell 43 and 44, which load an extension as a
// script. Built from this opening, the shared service and the entry point at the end.
'use strict';

const {Gio, GLib, Meta} = imports.gi;
const Main = imports.ui.main;

