#pragma once

// Reading and writing the two small stores of this folder (favorites and visits) with the texts their
// callers see: "Failed to read <store>: …", "Failed to write <store>: …". Writes go through a temporary
// file and a rename, so a failed write never leaves a partly written store behind.

#include "common/result.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qf::favorites::detail {

// nullopt when the file is missing; any other failure is "Failed to read <store>: <system error>".
Result<std::optional<std::string>> read_store(std::filesystem::path const& file, std::string_view store);

// Creates the folder ("Failed to create <store> directory: …") and replaces the file atomically
// ("Failed to write <store>: …").
Result<void> write_store(std::filesystem::path const& file, std::string_view store, std::string_view bytes);

// Writes the text `serialize` makes, which throws on a text that is not UTF-8 ("Failed to serialize
// <store>: …"), as write_store does.
template<class Serialize>
Result<void> write_store_text(std::filesystem::path const& file, std::string_view store, Serialize serialize)
{
    std::string bytes;
    try {
        bytes = serialize();
    } catch (std::exception const& e) {
        return Error { "Failed to serialize " + std::string(store) + ": " + e.what() };
    }
    return write_store(file, store, bytes);
}

// Loads a store's document: a missing file is first written empty by `save_empty` and gives the empty
// document; a text that `parse` refuses is "Failed to parse <store> JSON: …".
template<class Document, class Parse, class SaveEmpty>
Result<Document> load_store(
    std::filesystem::path const& file, std::string_view store, Parse parse, SaveEmpty save_empty)
{
    auto text = QF_TRY(read_store(file, store));
    if (!text) {
        QF_TRY_VOID(save_empty());
        return Document {};
    }
    Result<Document> document = parse(*text);
    if (!document)
        return Error { "Failed to parse " + std::string(store) + " JSON: " + document.error().message };
    return document;
}

std::uint64_t now_ms();

} // namespace qf::favorites::detail
