// The content of script and style elements: a byte source that hands the
// tokenizer spaces until the element's end tag has gone by, then puts the
// source it replaced back in the record.
#pragma once

#include "tokenizer/tokenizer.h"

/// Puts the raw-text reader in the record's `read_byte`, reading through the
/// reader there now, until `pattern` ("</script>" or "</style>", lower case).
void start_raw_text(TokenHandlers* record, const char* pattern);

/// The `read_byte` contract: a space for every byte read through the
/// replaced source, until the end tag has been read; then that source is
/// put back in the record.
int raw_text_read(TokenHandlers* record);
