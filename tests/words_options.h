// The library's options that command-line words give, and documents
// rendered with them through the library as the command line renders them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pagetxt.h"

using OptionsPtr = std::unique_ptr<pagetxt_options, decltype(&pagetxt_options_free)>;

/// The options `words` (after the program's name) give, scanned as the
/// command line scans them; a bad one ends the process as the command
/// line's usage error.
OptionsPtr options_from_words(const std::vector<std::string>& words);

/// What a document rendered through the library wrote: the text, the
/// references as the command line's -x lines, and its outcome.
struct ApiRendered {
    std::string out;
    std::string fd3;
    int outcome = PAGETXT_DONE;
    std::string message;  ///< the outcome's, "" when it was PAGETXT_DONE
};

/// `html` rendered from memory by a renderer of the options `words` give.
ApiRendered render_through_api(const std::vector<std::string>& words, std::string_view html);
