/*
 * Wraps jsoncpp's reader so that both kinds of failure, a false result and a standard exception,
 * reach the caller as a plain false.
 */
#include "storage/JsonText.h"

#include <json/reader.h>

#include <exception>
#include <memory>
#include <string>

namespace zotp {

bool ParseJsonText(std::string_view text, Json::Value& out) {
    out = Json::Value();
    try {
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        builder["collectComments"] = false;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // The document is built here and moved to out only on success, so a failed parse leaves
        // out null.
        Json::Value root;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
            return false;
        }
        out = std::move(root);
        return true;
    } catch (const std::exception&) {
        // Json::RuntimeError past the nesting limit, or no memory for a huge document.
        return false;
    }
}

}  // namespace zotp
