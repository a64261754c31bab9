// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the Shell's imports.ui.main: an input method that records each commit.
'use strict';

var inputMethod = {
    currentFocus: null,
    commits: [],
    commit(text) {
        this.commits.push(text);
    },
};
