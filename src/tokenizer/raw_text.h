// The content of script and style elements: a byte source that reads past
// it, so that the tokenizer's next byte is the one after the end tag.
#pragma once

#include "tokenizer/tokenizer.h"

/// Puts the raw-text reader in the record's `read_byte`, reading through the
/// reader there now, until `pattern` ("</script>" or "</style>", lower case).
void start_raw_text(TokenHandlers* record, const char* pattern);

/// The `read_byte` contract: reads through the replaced source up to and
/// including the end tag, puts that source back in the record and returns
/// the byte it gives next, or -1 when the input ends first.
int raw_text_read(TokenHandlers* record);
