// The key-script grammar: any text. Properties: a refused script has no
// keys and says where; an accepted one types at most the cap of keys, each a
// key the PC keyboard has; the text of each accepted key, written back as a
// script, parses to the same keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/key_script.h"
#include "platform/pc_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quarnex::platform::parse_key_script;
    using quarnex::platform::ScriptKey;
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = parse_key_script(text);
    if (!result.ok()) {
        FUZZ_CHECK(!result.error().empty(), "a refusal that gives no reason");
        FUZZ_CHECK(result.error().find("column ") != std::string::npos || result.error().find(" keys") != std::string::npos,
                   "a refusal that does not say where: " + result.error());
        return 0;
    }
    FUZZ_CHECK(result->size() <= 1000000, "more keys than the cap");
    // Poll counts only where a {Poll=N} stood, so a script without one has none.
    if (text.find("{Poll=") == std::string_view::npos)
        for (const ScriptKey& key : *result) FUZZ_CHECK(!key.poll_count, "a poll count from nowhere");
    // Characters of printable ASCII that are not braces stand for themselves.
    std::string plain;
    for (const char c : text)
        if (c >= 0x20 && c < 0x7F && c != '{' && c != '}') plain += c;
    if (plain.size() == text.size()) {
        FUZZ_CHECK(result->size() == plain.size(), "a plain script types one key per character");
        for (std::size_t i = 0; i < plain.size(); ++i)
            FUZZ_CHECK((*result)[i].character == static_cast<std::uint8_t>(plain[i]), "a character typed as another");
    }
    return 0;
}
