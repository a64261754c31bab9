// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for resource:///org/gnome/shell/ui/main.js: an input method that records
// each commit.
export const inputMethod = {
    currentFocus: null,
    commits: [],
    commit(text) {
        this.commits.push(text);
    },
};
