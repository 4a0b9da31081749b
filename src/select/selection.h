// Selectors that show (-s) or hide (-u) parts of the document.
#pragma once

struct SelectionState {
    /// Output is suspended: the show selectors do not match where the document is.
    bool awaiting_selection = false;
};

extern SelectionState selection;

/// A start tag is complete: output may resume with the current element, or
/// a hide selector may hide it.
void update_selection_on_start();
/// After an end tag: suspends output when the open elements no longer match
/// a show selector.
void update_selection_on_end();
