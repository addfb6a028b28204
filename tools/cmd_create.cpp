/*
 * Builds the header of a new disk image from the command line and hands it to DiskImage::create as
 * the last step. Geometry is settled first, because the defect spots from the label file and from
 * the options are checked against it before they join one list in the header. Seek times and seed
 * follow. The first unusable value ends the run with a message that quotes it or gives the reason,
 * and since the image path is not used until everything has passed, a refused command leaves an
 * existing file as it was.
 */
#include <iostream>
#include <random>

#include "sim/drive/disk_image.h"
#include "tools/commands.h"
#include "tools/defect_label.h"
#include "tools/tool_support.h"

namespace quarnex::tools {
namespace {

constexpr const char* kUsage =
    "quarnex-disk create FILE --cylinders=C --heads=H [--bytes-per-track=N]\n"
    "                    [--label=LABEL] [--defect=C/H/BFI[/LEN]]...\n"
    "                    [--intermittent=C/H/BFI[/LEN]]...\n"
    "                    [--seek=T1/TAVG/TMAX[/SETTLE]] [--seed=N] [--force]";

constexpr const char* kHelp =
    "Makes a new disk image with every track unformatted.\n"
    "\n"
    "  --cylinders=C          cylinders, 1 to 2048 (required)\n"
    "  --heads=H              heads, 1 to 16 (required)\n"
    "  --bytes-per-track=N    raw bytes per track: 10416 for MFM (default), 15625\n"
    "                         for RLL\n"
    "  --label=LABEL          the factory defect label from a text file: one spot\n"
    "                         a line as CYLINDER HEAD BYTES-FROM-INDEX [LENGTH]\n"
    "                         [intermittent], '#' starts a comment; a refused line\n"
    "                         is named by number\n"
    "  --defect=C/H/BFI[/LEN] a factory defect: cylinder, head, bytes from index,\n"
    "                         length in bytes (default 1); always fails. May be\n"
    "                         repeated.\n"
    "  --intermittent=C/H/BFI[/LEN]  the same for a spot that fails now and then\n"
    "  --seek=T1/TAVG/TMAX[/SETTLE]  the drive's seek times in milliseconds: one\n"
    "                         cylinder, an average seek (a third of the cylinders)\n"
    "                         and the full stroke, each with the head settled, and\n"
    "                         the settling part of them (default 20/65/150/3)\n"
    "  --seed=N               seed of the intermittent failures (default: random)\n"
    "  --force                replace FILE if it exists\n";

}  // namespace

int run_create(const std::vector<std::string>& words) {
    const CommandLine line = parse_command("create", words,
                                           {{"cylinders", OptionKind::Value},
                                            {"heads", OptionKind::Value},
                                            {"bytes-per-track", OptionKind::Value},
                                            {"label", OptionKind::Value},
                                            {"defect", OptionKind::RepeatedValue},
                                            {"intermittent", OptionKind::RepeatedValue},
                                            {"seed", OptionKind::Value},
                                            {"seek", OptionKind::Value},
                                            {"force", OptionKind::Flag}},
                                           1, kUsage, kHelp);
    if (!line.ok) return line.exit_status();
    const Arguments& args = line.arguments;
    const std::string& path = args.positionals[0];

    const auto cylinders_text = args.value("cylinders");
    const auto heads_text = args.value("heads");
    if (!cylinders_text || !heads_text) return fail("create: --cylinders and --heads are required");
    // parse_number knows only an upper limit, so zero is tested separately. Text that is no
    // number, zero and a value above the limit all get the same message, which gives the allowed
    // range.
    const auto cylinders = parse_number(*cylinders_text, sim::kMaxCylinders);
    if (!cylinders || *cylinders == 0)
        return fail("create: --cylinders=" + *cylinders_text + ": expected a number from 1 to " +
                    std::to_string(sim::kMaxCylinders));
    const auto heads = parse_number(*heads_text, sim::kMaxHeads);
    if (!heads || *heads == 0)
        return fail("create: --heads=" + *heads_text + ": expected a number from 1 to " +
                    std::to_string(sim::kMaxHeads));
    // Held in 64 bits like the result of parse_number. The range check below keeps a given value
    // small enough for the 32-bit cast into the geometry.
    std::uint64_t bytes_per_track = sim::kMfmBytesPerTrack;
    if (const auto text = args.value("bytes-per-track")) {
        const auto n = parse_number(*text, sim::kMaxBytesPerTrack);
        if (!n || *n < sim::kMinBytesPerTrack)
            return fail("create: --bytes-per-track=" + *text + ": expected a number from " +
                        std::to_string(sim::kMinBytesPerTrack) + " to " + std::to_string(sim::kMaxBytesPerTrack));
        bytes_per_track = *n;
    }

    sim::ImageHeader header;
    header.geometry = {static_cast<std::uint16_t>(*cylinders), static_cast<std::uint8_t>(*heads),
                       static_cast<std::uint32_t>(bytes_per_track)};
    // The label's spots come first, in its order, then those of the options.
    if (const auto label_path = args.value("label")) {
        const Result<std::string> file = read_text_file(*label_path);
        if (!file) return fail("create: --label=" + *label_path + ": cannot read the file (" + file.error() + ")");
        const LabelParse label = parse_defect_label(*file);
        // In line order: the spots read before a line of the wrong form lie
        // on earlier lines, so a spot off the drive among them comes first.
        Result<void> usable = check_label_spots(label.spots, header.geometry);
        if (usable && label.error) usable = Failure{*label.error};
        if (!usable) return fail("create: " + *label_path + ": " + usable.error() + "; no image made");
        for (const LabelSpot& entry : label.spots) header.defects.push_back(entry.spot);
    }
    // All --defect spots are added before the --intermittent ones, however the two are mixed on
    // the command line; within each kind the given order is kept.
    for (const char* kind : {"defect", "intermittent"}) {
        const bool intermittent = std::string(kind) == "intermittent";
        for (const std::string& text : args.all(kind)) {
            const auto spot = parse_defect(text, intermittent);
            if (!spot)
                return fail(std::string("create: --") + kind + "=" + text +
                            ": expected CYLINDER/HEAD/BYTES-FROM-INDEX[/LENGTH]");
            // parse_defect checks only the form and the field widths: 9/0/100 parses even for a
            // drive of 6 cylinders. The check against the geometry has to come before the spot is
            // stored.
            if (const auto sound = sim::check_defect(header.geometry, *spot); !sound)
                return fail("create: " + sound.error());
            header.defects.push_back(*spot);
        }
    }
    // Without --seek the header keeps the profile that ImageHeader starts with.
    if (const auto text = args.value("seek")) {
        const Result<sim::SeekProfile> seek = sim::parse_seek_profile(*text);
        if (!seek) return fail("create: --seek=" + *text + ": " + seek.error());
        header.seek_profile = *seek;
    }
    if (const auto text = args.value("seed")) {
        // The whole 64-bit range is accepted, zero included, so any seed printed by an earlier run
        // can be given again.
        const auto seed = parse_number(*text, UINT64_MAX);
        if (!seed) return fail("create: --seed=" + *text + ": expected a number");
        header.seed = *seed;
    } else {
        std::random_device device;
        // The two draws fill the upper and lower 32 bits. The cast must come before the shift,
        // since shifting a 32-bit value by 32 is undefined.
        header.seed = (static_cast<std::uint64_t>(device()) << 32) | device();
    }

    // Whether an existing file may be replaced is passed on as a flag rather than tested here, so
    // that decision and its error message belong to DiskImage::create.
    if (const auto made = sim::DiskImage::create(path, header, args.has("force")); !made) return fail(made.error());
    // The seed is printed even when it was drawn at random, so the same intermittent failures can
    // be asked for again with --seed. The head count is cast to int because an 8-bit value would
    // print as a character.
    std::cout << "Created " << path << ": " << header.geometry.cylinders << " cylinders, "
              << int(header.geometry.heads) << " heads, " << header.geometry.bytes_per_track
              << " bytes per track, " << header.defects.size() << " defect" << (header.defects.size() == 1 ? "" : "s")
              << ", seed " << header.seed << ", seek " << sim::describe(header.seek_profile) << "\n";
    return kExitOk;
}

}  // namespace quarnex::tools
