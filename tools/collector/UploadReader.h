#pragma once
// Reads an upload's body into the events the store keeps: a JSON array of objects, each with a
// non-empty string "id", none nesting deeper than the limit, none with a key twice at any level
// (the parser would keep the last, and the stored text would say otherwise). Pure function, any
// thread.

#include <string>

#include "collector/EventStore.h"

namespace tether {

// Fills batch.events from batch.body; empty, or why the body is refused (a 400).
std::string ReadUpload(IngestBatch& batch, int maxNestingDepth);

// Whether the text is one JSON value, read as strictly as an upload's body, at any depth.
bool IsJsonText(std::string_view text);

// "2024-05-01T10:00:00.250Z" as Unix ms; false when the text is not in that form.
bool ParseCreatedAt(std::string_view text, std::int64_t& unixMs);

}  // namespace tether
