// SPDX-License-Identifier: GPL-3.0-or-later
// Kelvanu's typing service for GNOME Shell 45 and later, which load an extension as an
// ES module. Built from this opening, the shared service and the entry point at the end.

import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';

import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

