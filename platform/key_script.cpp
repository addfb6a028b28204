#include "platform/key_script.h"

#include "platform/pc_keys.h"

namespace quarnex::platform {
namespace {

// Large enough for any test, small enough that a typo cannot ask for
// gigabytes of keys.
constexpr std::uint32_t kMaxRepeat = 100000;
// All the keys of one script: far more than any run needs (a whole bad sector
// entry list is a few thousand), few enough that the keys held (a dozen bytes
// each) stay small. A script of repeats past it is refused whole rather than
// left to grow the process without bound.
constexpr std::uint64_t kMaxScriptKeys = 1000000;
constexpr std::uint32_t kMaxPollCount = 1000000000;

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

std::optional<std::uint32_t> parse_count(std::string_view digits, std::uint32_t max) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > max) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

class Parser {
public:
    explicit Parser(std::string_view script) : script_(script) {}

    Result<std::vector<ScriptKey>> run() {
        std::optional<std::uint32_t> pending_poll;
        std::size_t poll_at = 0;
        for (pos_ = 0; pos_ < script_.size() && ok();) {
            const char c = script_[pos_];
            if (is_line_break(c)) {
                ++pos_;
                continue;
            }
            const std::size_t keys_before = keys_.size();
            const std::size_t item_at = pos_;
            if (c == '{' && pos_ + 1 < script_.size() && script_[pos_ + 1] == '{') {
                add(*pc_key_for_character('{'), 1);
                pos_ += 2;
            } else if (c == '{') {
                std::optional<std::uint32_t> poll;
                braced(poll);
                if (poll) {
                    if (pending_poll) fail(poll_at, "{Poll=...} not followed by a key");
                    pending_poll = poll;
                    poll_at = item_at;
                }
            } else {
                character(c);
                ++pos_;
            }
            if (pending_poll && keys_.size() > keys_before) {
                // Of a repeated key, the first one waits for the status tests.
                keys_[keys_before].poll_count = pending_poll;
                pending_poll.reset();
            }
        }
        if (ok() && pending_poll) fail(poll_at, "{Poll=...} not followed by a key");
        if (ok() && keys_typed_ > kMaxScriptKeys)
            problem_ = "the script types " + std::to_string(keys_typed_) + " keys, more than the " +
                       std::to_string(kMaxScriptKeys) + " a script may";
        if (!ok()) return Failure{*problem_};
        return std::move(keys_);
    }

private:
    void character(char c) {
        const auto code = static_cast<std::uint8_t>(c);
        // Control characters would become Ctrl keys, which is rarely what a
        // script writer meant by a tab or an escape byte: they must be named.
        if (code < 0x20 || code >= 0x7F) {
            fail(pos_, "character " + hex(code) + " has no key (write a named key such as {Tab})");
            return;
        }
        add(*pc_key_for_character(code), 1);
    }

    // At '{': a named key, a single character, either with *N, or Poll=N.
    void braced(std::optional<std::uint32_t>& poll) {
        const std::size_t open = pos_;
        // Only up to the brace's own end is looked at: searching for the
        // next line break on its own would scan the rest of a one-line
        // script at every brace, and a long script of named keys would take
        // a time growing with the square of its length.
        const std::size_t close = script_.find_first_of("}\r\n", open + 1);
        if (close == std::string_view::npos || script_[close] != '}') {
            fail(open, "unterminated '{'");
            return;
        }
        pos_ = close + 1;
        const std::string_view body = script_.substr(open + 1, close - open - 1);
        if (body.empty()) {
            fail(open, "empty braces");
            return;
        }
        constexpr std::string_view kPoll = "Poll=";
        if (body.substr(0, kPoll.size()) == kPoll) {
            poll = parse_count(body.substr(kPoll.size()), kMaxPollCount);
            if (!poll) fail(open, "bad number in {" + std::string(body) + "} (0 to " +
                                      std::to_string(kMaxPollCount) + ")");
            return;
        }
        std::string_view name = body;
        std::uint32_t repeat = 1;
        if (const std::size_t star = body.rfind('*'); star != std::string_view::npos && star > 0) {
            name = body.substr(0, star);
            const auto count = parse_count(body.substr(star + 1), kMaxRepeat);
            if (!count || *count == 0) {
                fail(open, "bad repeat count in {" + std::string(body) + "} (1 to " +
                               std::to_string(kMaxRepeat) + ")");
                return;
            }
            repeat = *count;
        }
        std::optional<PcKey> key = pc_key_named(name);
        if (!key && name.size() == 1) {
            const auto code = static_cast<std::uint8_t>(name.front());
            if (code >= 0x20 && code < 0x7F) key = pc_key_for_character(code);
        }
        if (!key) {
            fail(open, "unknown key name '" + std::string(name) + "'");
            return;
        }
        add(*key, repeat);
    }

    // Past the cap the keys are only counted, so that the refusal can say
    // how many the script would type.
    void add(PcKey key, std::uint32_t times) {
        keys_typed_ += times;
        if (keys_typed_ > kMaxScriptKeys) return;
        for (std::uint32_t i = 0; i < times; ++i) {
            keys_.push_back(ScriptKey{key.character, key.scan_code, std::nullopt});
        }
    }

    void fail(std::size_t at, const std::string& problem) {
        if (!ok()) return;
        problem_ = problem + " at " + where(at);
    }

    // "column C", or "line L, column C" for a script of several lines; both
    // counted from 1. A line ends at "\n", "\r\n" or a lone "\r".
    std::string where(std::size_t at) const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        bool several_lines = false;
        for (std::size_t i = 0; i < script_.size(); ++i) {
            const bool ends_line =
                script_[i] == '\n' || (script_[i] == '\r' && (i + 1 == script_.size() || script_[i + 1] != '\n'));
            if (!ends_line) continue;
            if (i + 1 < script_.size()) several_lines = true;  // a final line break starts no line
            if (i < at) {
                ++line;
                line_start = i + 1;
            }
        }
        const std::string column = "column " + std::to_string(at - line_start + 1);
        return several_lines ? "line " + std::to_string(line) + ", " + column : column;
    }

    static std::string hex(std::uint8_t code) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        return std::string("0x") + kDigits[code >> 4] + kDigits[code & 0xF];
    }

    std::string_view script_;
    std::size_t pos_ = 0;
    std::uint64_t keys_typed_ = 0;
    bool ok() const { return !problem_; }

    std::vector<ScriptKey> keys_;
    std::optional<std::string> problem_;  // the first thing found wrong
};

}  // namespace

Result<std::vector<ScriptKey>> parse_key_script(std::string_view script) { return Parser(script).run(); }

}  // namespace quarnex::platform
