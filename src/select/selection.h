// Selectors that show (-s) or hide (-u) parts of the document.
#pragma once

/// After an end tag: suspends output when the open elements no longer match
/// a show selector.
void update_selection_on_end();
