/*
 * Turns the text of a fault option into a FaultSpec and back, and keeps the state that decides
 * when each fault acts. Parsing and describing share one name table. A FaultPlan keeps the specs
 * it was given and works on a list of entries built from them at power-on, each with an armed and
 * a used flag. command_received arms the entries whose trigger matches, so it has to run for a
 * command before the plan is asked about that command's faults. The persistent queries look at
 * armed alone, while the take_ methods also mark the entry used.
 */
#include "sim/st506/st506_faults.h"

#include <charconv>
#include <cstdio>

namespace quarnex::sim {
namespace {

struct Named {
    std::string_view name;
    FaultKind kind;
};
// Read in both directions, by parse_fault_spec and name_of: a kind left out here could not be
// requested and would be described as "?".
constexpr Named kNames[] = {
    {"never-ready", FaultKind::NeverReady},   {"no-drq", FaultKind::NoDrq},
    {"no-interrupt", FaultKind::NoInterrupt}, {"card-removed", FaultKind::CardRemoved},
    {"status", FaultKind::Status},           {"slow-drive", FaultKind::SlowDrive},
};

std::string_view name_of(FaultKind kind) {
    for (const Named& n : kNames) {
        if (n.kind == kind) return n.name;
    }
    return "?";
}

// A whole decimal number, or hexadecimal with 0x in front.
std::optional<std::uint32_t> parse_number(std::string_view text) {
    int base = 10;
    // from_chars does not accept a 0x prefix even in base 16, so it is stripped here. A bare "0x"
    // is too short for this branch and fails below as decimal, where parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Stopping early is a failure too, so "12a" is refused instead of read as 12, as is a value
    // too large for 32 bits.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Result<FaultSpec> parse_fault_spec(std::string_view text) {
    FaultSpec spec;
    std::string_view head = text;
    std::string_view trigger;
    // The trigger is cut off before the value: "status=0x82@3" gives "status=0x82" and "3", and
    // the first part then splits into "status" and "0x82".
    if (const auto at = text.find('@'); at != std::string_view::npos) {
        head = text.substr(0, at);
        trigger = text.substr(at + 1);
        // Refused here because further down an empty trigger means that none was given, which
        // would let "no-drq@" act from the start.
        if (trigger.empty()) return Failure{"a trigger after '@' is missing"};
    }
    std::string_view value;
    // Tells "no-drq=" from "no-drq": value is empty in both, but only the first is an error.
    bool has_value = false;
    if (const auto eq = head.find('='); eq != std::string_view::npos) {
        value = head.substr(eq + 1);
        head = head.substr(0, eq);
        has_value = true;
    }
    bool known = false;
    for (const Named& n : kNames) {
        if (n.name == head) {
            spec.kind = n.kind;
            known = true;
        }
    }
    if (!known) return Failure{"unknown fault '" + std::string(head) + "'"};
    if (spec.kind == FaultKind::Status) {
        const auto status = parse_number(value);
        // A status without "=" also ends here, since its empty value does not parse. The range is
        // checked before the cast below narrows it to a byte.
        if (!status || *status > 0xFF) {
            return Failure{"status= needs a byte value, such as status=0x82"};
        }
        spec.status = static_cast<std::uint8_t>(*status);
    } else if (has_value) {
        return Failure{"fault '" + std::string(head) + "' takes no value"};
    }

    if (!trigger.empty()) {
        if (const auto slash = trigger.find('/'); slash != std::string_view::npos) {
            const auto cylinder = parse_number(trigger.substr(0, slash));
            const auto hd = parse_number(trigger.substr(slash + 1));
            // These limits match the 12-bit cylinder and 4-bit head of a control block. A second
            // slash, as in "1/2/3", leaves "2/3" as the head and fails to parse.
            if (!cylinder || !hd || *cylinder > 4095 || *hd > 15) {
                return Failure{"trigger @C/H needs a cylinder 0-4095 and a head 0-15"};
            }
            spec.trigger.kind = FaultTrigger::Kind::Position;
            spec.trigger.cylinder = static_cast<std::uint16_t>(*cylinder);
            spec.trigger.head = static_cast<std::uint8_t>(*hd);
        } else {
            const auto number = parse_number(trigger);
            if (!number || *number == 0) {
                return Failure{"trigger @N needs a command number from 1"};
            }
            spec.trigger.kind = FaultTrigger::Kind::CommandNumber;
            spec.trigger.command_number = *number;
        }
    }
    return spec;
}

// Gives text that parse_fault_spec accepts again, though not always the text typed: "status=130@3"
// comes back as "status=0x82@3".
std::string describe(const FaultSpec& spec) {
    std::string text(name_of(spec.kind));
    char buffer[48];
    if (spec.kind == FaultKind::Status) {
        std::snprintf(buffer, sizeof buffer, "=0x%02X", spec.status);
        text += buffer;
    }
    switch (spec.trigger.kind) {
    case FaultTrigger::Kind::Start: break;
    case FaultTrigger::Kind::CommandNumber:
        std::snprintf(buffer, sizeof buffer, "@%u", static_cast<unsigned>(spec.trigger.command_number));
        text += buffer;
        break;
    case FaultTrigger::Kind::Position:
        std::snprintf(buffer, sizeof buffer, "@%u/%u", static_cast<unsigned>(spec.trigger.cylinder),
                      static_cast<unsigned>(spec.trigger.head));
        text += buffer;
        break;
    }
    return text;
}

// The kinds and limits are written out by hand, so a change to kNames or to the parser's checks
// has to be repeated here.
std::string_view fault_spec_help() {
    return "--fault=SPEC   make the simulated disk adapter fail (may be repeated).\n"
           "  SPEC is KIND or KIND@TRIGGER. KIND:\n"
           "    never-ready    the adapter turns busy and stays busy for the rest of the run\n"
           "    no-drq         the next DRQ (control block or data phase) never comes\n"
           "    no-interrupt   the command's interrupt never comes\n"
           "    card-removed   the card leaves its slot: POS reads as an empty slot and\n"
           "                   the adapter's ports read 0xFF for the rest of the run\n"
           "    status=0xNN    the command ends with interrupt status NN (decimal or 0x hex)\n"
           "    slow-drive     every seek takes 2 to 3 s for the rest of the run: with\n"
           "                   --timing=real longer than the program's waits last\n"
           "  TRIGGER:\n"
           "    N              the N-th command block sent since start (the first is the\n"
           "                   initialise command of the first disk operation)\n"
           "    C/H            the first command addressing cylinder C, head H\n"
           "  Without a trigger the fault acts from the start: never-ready,\n"
           "  card-removed and slow-drive at once, no-drq on the first DRQ,\n"
           "  no-interrupt and status on the first command.\n"
           "  Examples: --fault=status=0x82@3  --fault=no-drq@12/1  --fault=never-ready\n";
}

FaultPlan::FaultPlan(std::vector<FaultSpec> specs) : specs_(std::move(specs)) { power_on(); }

// Rebuilds the entries from the untouched specs, so faults already used can act again and those
// with a trigger wait for it anew.
void FaultPlan::power_on() {
    entries_.clear();
    for (const FaultSpec& s : specs_) {
        entries_.push_back(Entry{s, s.trigger.kind == FaultTrigger::Kind::Start, false});
    }
}

void FaultPlan::command_received(std::uint32_t number, std::uint16_t cylinder, std::uint8_t head) {
    for (Entry& e : entries_) {
        // armed stays set after use, so a trigger that matches again does not bring a one-shot
        // fault back.
        if (e.armed || e.used) continue;
        const FaultTrigger& t = e.spec.trigger;
        if (t.kind == FaultTrigger::Kind::CommandNumber && t.command_number == number) e.armed = true;
        if (t.kind == FaultTrigger::Kind::Position && t.cylinder == cylinder && t.head == head) {
            e.armed = true;
        }
    }
}

bool FaultPlan::persistent(FaultKind kind) const {
    for (const Entry& e : entries_) {
        if (e.spec.kind == kind && e.armed) return true;
    }
    return false;
}

bool FaultPlan::never_ready() const { return persistent(FaultKind::NeverReady); }
bool FaultPlan::card_removed() const { return persistent(FaultKind::CardRemoved); }
bool FaultPlan::slow_drive() const { return persistent(FaultKind::SlowDrive); }

// Entries are searched in the order of the specs, so two armed faults of one kind are used up by
// two successive calls. The pointer holds only until power_on rebuilds the list.
FaultPlan::Entry* FaultPlan::armed_unused(FaultKind kind) {
    for (Entry& e : entries_) {
        if (e.spec.kind == kind && e.armed && !e.used) return &e;
    }
    return nullptr;
}

// Asking uses the fault up, so call this only at the point where a DRQ is about to be given.
bool FaultPlan::take_no_drq() {
    Entry* e = armed_unused(FaultKind::NoDrq);
    if (e == nullptr) return false;
    e->used = true;
    return true;
}

bool FaultPlan::take_no_interrupt() {
    Entry* e = armed_unused(FaultKind::NoInterrupt);
    if (e == nullptr) return false;
    e->used = true;
    return true;
}

// Zero is a status that can be asked for, so callers must test whether a value is present, not
// whether it is nonzero.
std::optional<std::uint8_t> FaultPlan::take_status() {
    Entry* e = armed_unused(FaultKind::Status);
    if (e == nullptr) return std::nullopt;
    e->used = true;
    return e->spec.status;
}

}  // namespace quarnex::sim
