// The harness's own PC: its BIOS video and keyboard against what a PC does,
// worked out by hand, and small programs of a few bytes that do what the
// DOS program must not (another interrupt or service, a write to the video
// memory, a damaged keyboard ring, an unknown port), each of which must fail
// the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_script.h"
#include "tests/dos_harness/bios_keyboard.h"
#include "tests/dos_harness/bios_video.h"
#include "tests/dos_harness/dos_run.h"
#include "tests/support/files.h"

namespace quarnex::test::dos {
namespace {

class HarnessVideo : public ::testing::Test {
protected:
    GuestMemory memory;
    BiosVideo video{memory};

    void SetUp() override { video.power_on(); }
    // Row r gets the letter 'A' + r in every cell, attribute r.
    void fill_rows() {
        for (int r = 0; r < kTextRows; ++r)
            for (int c = 0; c < kTextColumns; ++c) {
                memory.set_byte(kVideoMemory + (r * 80 + c) * 2, static_cast<std::uint8_t>('A' + r));
                memory.set_byte(kVideoMemory + (r * 80 + c) * 2 + 1, static_cast<std::uint8_t>(r));
            }
    }
    char at(int row, int column) const { return static_cast<char>(video.character_at(row, column)); }
};

TEST_F(HarnessVideo, ScrollUpMovesTheWindowOnlyAndBlanksItsBottom) {
    fill_rows();
    video.scroll_up(2, 0x1E, 3, 10, 8, 20);  // rows 3-8, columns 10-20
    EXPECT_EQ(at(3, 10), 'F');  // row 5's text now on row 3
    EXPECT_EQ(at(6, 20), 'I');  // row 8's on row 6
    EXPECT_EQ(at(7, 15), ' ');
    EXPECT_EQ(video.attribute_at(8, 10), 0x1E);
    EXPECT_EQ(at(3, 9), 'D');    // left of the window
    EXPECT_EQ(at(3, 21), 'D');   // right of it
    EXPECT_EQ(at(9, 10), 'J');   // below it
    EXPECT_EQ(at(2, 10), 'C');   // above it
}

TEST_F(HarnessVideo, ScrollDownMovesTheWindowOnlyAndBlanksItsTop) {
    fill_rows();
    video.scroll_down(1, 0x70, 0, 0, 24, 79);
    EXPECT_EQ(at(0, 0), ' ');
    EXPECT_EQ(video.attribute_at(0, 79), 0x70);
    EXPECT_EQ(at(1, 0), 'A');
    EXPECT_EQ(at(24, 79), 'X');  // row 23's text; row 24's is gone
}

TEST_F(HarnessVideo, NoLinesOrTooManyBlankTheWindowAndEdgesPastTheScreenAreClamped) {
    fill_rows();
    video.scroll_up(0, 0x07, 20, 0, 30, 200);  // rows 20-24, the whole width
    for (int r = 20; r < 25; ++r) EXPECT_EQ(at(r, 0), ' ') << r;
    EXPECT_EQ(at(19, 79), 'T');
    fill_rows();
    video.scroll_down(9, 0x07, 10, 0, 12, 79);  // more lines than the window's 3
    EXPECT_EQ(at(10, 5), ' ');
    EXPECT_EQ(at(12, 5), ' ');
    EXPECT_EQ(at(13, 5), 'N');
}

TEST_F(HarnessVideo, WriteCharacterRepeatsFromTheCursorWhichStays) {
    video.set_cursor(4, 78);
    video.write_character('#', 0x4F, 3);
    EXPECT_EQ(at(4, 78), '#');
    EXPECT_EQ(at(4, 79), '#');
    EXPECT_EQ(at(5, 0), '#');  // the cells run on into the next row
    EXPECT_EQ(at(5, 1), ' ');
    EXPECT_EQ(video.attribute_at(5, 0), 0x4F);
    EXPECT_EQ(video.cursor_row(), 4);
    EXPECT_EQ(video.cursor_column(), 78);
    EXPECT_EQ(memory.word(kBiosData + 0x50), 0x044E);  // column 78, row 4
}

TEST_F(HarnessVideo, TeletypeKeepsTheAttributeWrapsAndScrollsAtTheBottom) {
    video.set_cursor(24, 0);
    video.write_character(' ', 0x1F, 80);  // the last row blue
    video.set_cursor(24, 78);
    video.teletype('y');
    video.teletype('z');  // the last column: the cursor wraps, the screen scrolls
    EXPECT_EQ(at(23, 78), 'y');
    EXPECT_EQ(video.attribute_at(23, 78), 0x1F);
    EXPECT_EQ(at(23, 79), 'z');
    EXPECT_EQ(video.cursor_row(), 24);
    EXPECT_EQ(video.cursor_column(), 0);
    // The new line takes the attribute under the cursor: (24, 0) was blue.
    EXPECT_EQ(video.attribute_at(24, 40), 0x1F);
    video.teletype('\r');
    video.teletype('\b');
    EXPECT_EQ(video.cursor_column(), 0);
    EXPECT_TRUE(video.teletype(0x07));
    video.teletype('a');
    video.teletype('\b');
    EXPECT_EQ(video.cursor_column(), 0);
    EXPECT_EQ(at(24, 0), 'a');  // a backspace moves, it does not erase
}

TEST(HarnessKeyboard, TheRingWrapsAndHoldsFifteenKeys) {
    GuestMemory memory;
    BiosKeyboard ring(memory);
    ring.power_on();
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(ring.type(static_cast<std::uint8_t>('a' + i), 0x10)) << i;
    EXPECT_FALSE(ring.type('z', 0x2C)) << "sixteen slots hold fifteen keys";
    EXPECT_EQ(memory.word(kBiosData + kRingTail), 0x3C);
    EXPECT_EQ(ring.take(), 0x1061);
    EXPECT_TRUE(ring.type('z', 0x2C));
    EXPECT_EQ(memory.word(kBiosData + kRingTail), 0x1E) << "the tail wraps from the last slot to the first";
    for (int i = 1; i < 15; ++i) ring.take();
    EXPECT_EQ(ring.take(), 0x2C7A);
    EXPECT_TRUE(ring.empty());
    memory.set_word(kBiosData + kRingHead, 0x21);
    EXPECT_TRUE(ring.damage().has_value());
}

TEST(HarnessKeyboard, APollKeyComesAfterItsStatusTestsOrAtOnceWhenTheProgramWaits) {
    GuestMemory memory;
    BiosKeyboard ring(memory);
    ring.power_on();
    ScriptTypist typist(platform::parse_key_script("{Poll=2}a{Poll=5}b").value());
    typist.status_test(ring);
    typist.status_test(ring);
    EXPECT_TRUE(ring.empty());
    typist.status_test(ring);
    EXPECT_EQ(ring.take(), 0x1E61);
    EXPECT_TRUE(typist.wait_for_key(ring));  // waiting: b now
    EXPECT_EQ(ring.take(), 0x3062);
    EXPECT_FALSE(typist.wait_for_key(ring));
}

// Small programs, a few bytes each, run in the harness.
struct TinyProgram {
    const char* name;
    std::vector<std::uint8_t> code;
    const char* failure;  // part of the expected failure; nullptr: ends cleanly
    int status;
};

void PrintTo(const TinyProgram& p, std::ostream* out) { *out << p.name; }

const TinyProgram kPrograms[] = {
    {"ExitsWithItsStatus", {0xB8, 0x05, 0x4C, 0xCD, 0x21}, nullptr, 5},  // mov ax,4C05h; int 21h
    {"OtherInterrupt", {0xCD, 0x13}, "interrupt 13h", -1},
    {"OtherKeyboardService", {0xB4, 0x01, 0xCD, 0x16}, "int 16h AH=01h", -1},
    {"DosConsoleInputWithoutCtrlC", {0xB4, 0x07, 0xCD, 0x21}, "int 21h AH=07h", -1},
    {"SetsAVideoMode", {0xB8, 0x03, 0x00, 0xCD, 0x10}, "int 10h AH=00h", -1},
    {"AnotherPage", {0xB4, 0x02, 0xB7, 0x01, 0xCD, 0x10}, "not page 0", -1},
    {"WritesToAFile", {0xB4, 0x40, 0xBB, 0x02, 0x00, 0xCD, 0x21}, "handle 2", -1},
    {"EndsByInt20", {0xCD, 0x20}, "int 20h", -1},
    {"ReturnsToThePsp", {0xC3}, "int 20h", -1},
    // mov ax,B800h; mov es,ax; mov byte [es:0],'A'
    {"WritesTheVideoMemory", {0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x00, 0x41}, "video memory", -1},
    // mov ax,40h; mov ds,ax; mov word [1Ah],1Fh; mov ah,0; int 16h
    {"DamagesTheKeyRing",
     {0xB8, 0x40, 0x00, 0x8E, 0xD8, 0xC7, 0x06, 0x1A, 0x00, 0x1F, 0x00, 0xB4, 0x00, 0xCD, 0x16},
     "not a slot", -1},
    // xor ax,ax; mov ds,ax; mov word [84h],0  (int 21h's vector)
    {"ChangesAnInterruptVector", {0x31, 0xC0, 0x8E, 0xD8, 0xC7, 0x06, 0x84, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
     "low memory at 0000:0084", 0},
    {"DividesByZero", {0x31, 0xC0, 0xF6, 0xF0}, "interrupt 00h", -1},  // xor ax,ax; div al
    {"ThirtyTwoBitPort", {0x66, 0xED}, "32-bit in", -1},  // in eax,dx
};

class HarnessRefuses : public ::testing::TestWithParam<TinyProgram> {};

TEST_P(HarnessRefuses, WhatThePcProgramMustNotDo) {
    const TinyProgram& p = GetParam();
    TempDir dir;
    const std::string com = dir.file("TINY.COM");
    ASSERT_TRUE(write_file(com, p.code));
    DosRunOptions options;
    options.com_path = com;
    const DosRunResult r = run_dos_program(options);
    if (p.failure == nullptr) {
        EXPECT_TRUE(r.failures.empty()) << r.report();
        EXPECT_TRUE(r.ended);
    } else {
        ASSERT_FALSE(r.failures.empty()) << r.report();
        EXPECT_NE(r.failures.front().find(p.failure), std::string::npos) << r.report();
    }
    if (p.status >= 0) {
        EXPECT_EQ(r.exit_status, p.status) << r.report();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, HarnessRefuses, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<TinyProgram>& p) { return std::string(p.param.name); });

// The program's memory is its prefix up to the top of memory, to the byte,
// and what the program has not set is not zero. The top here, 9F37h, and the
// load segment 0CB0h are not on a 4 KB page.
struct MemoryProgram {
    const char* name;
    std::vector<std::uint8_t> code;
    const char* failure;  // part of the expected failure; nullptr: ends cleanly
    int status;
};

void PrintTo(const MemoryProgram& p, std::ostream* out) { *out << p.name; }

const MemoryProgram kMemoryPrograms[] = {
    // mov ax,[2]; mov es,ax; mov byte [es:0],1; mov ax,4C00h; int 21h
    {"WritesTheFirstByteAboveTheTop",
     {0xA1, 0x02, 0x00, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x00, 0x01, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
     "at physical 9F370, outside its memory", -1},
    // mov ax,[2]; dec ax; mov es,ax; mov byte [es:0Fh],1; mov ax,4C00h; int 21h
    {"WritesTheLastByteBelowTheTop",
     {0xA1, 0x02, 0x00, 0x48, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x0F, 0x00, 0x01, 0xB8, 0x00, 0x4C, 0xCD, 0x21}, nullptr, 0},
    // mov ax,[2]; dec ax; mov es,ax; mov word [es:0Fh],1; mov ax,4C00h; int 21h
    {"WritesAWordAcrossTheTop",
     {0xA1, 0x02, 0x00, 0x48, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x0F, 0x00, 0x01, 0x00, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
     "2 byte(s) at physical 9F36F, outside its memory", -1},
    // mov ax,cs; dec ax; mov es,ax; mov byte [es:0Fh],1; mov ax,4C00h; int 21h
    {"WritesTheByteBelowItsPrefix",
     {0x8C, 0xC8, 0x48, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x0F, 0x00, 0x01, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
     "at physical 0CAFF, outside its memory", -1},
    // mov al,[1000h]; mov ah,4Ch; int 21h: the status is a byte it never set
    {"FindsTheUnsetMemoryNotZero", {0xA0, 0x00, 0x10, 0xB4, 0x4C, 0xCD, 0x21}, nullptr, kUnsetMemory},
};

class HarnessMemory : public ::testing::TestWithParam<MemoryProgram> {};

TEST_P(HarnessMemory, IsThePrefixUpToTheTopOfMemoryToTheByte) {
    const MemoryProgram& p = GetParam();
    TempDir dir;
    const std::string com = dir.file("MEMORY.COM");
    ASSERT_TRUE(write_file(com, p.code));
    DosRunOptions options;
    options.com_path = com;
    options.load_segment = 0x0CB0;
    options.top_of_memory = 0x9F37;
    const DosRunResult r = run_dos_program(options);
    if (p.failure == nullptr) {
        EXPECT_TRUE(r.failures.empty()) << r.report();
        EXPECT_EQ(r.exit_status, p.status) << r.report();
    } else {
        ASSERT_FALSE(r.failures.empty()) << r.report();
        EXPECT_NE(r.failures.front().find(p.failure), std::string::npos) << r.report();
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, HarnessMemory, ::testing::ValuesIn(kMemoryPrograms),
                         [](const ::testing::TestParamInfo<MemoryProgram>& p) { return std::string(p.param.name); });

// A port no device of the machine takes is a protocol violation.
TEST(HarnessPorts, AnUnknownPortIsAViolation) {
    TempDir dir;
    const std::string com = dir.file("PORT.COM");
    ASSERT_TRUE(write_file(com, {0xE4, 0x60, 0xB8, 0x00, 0x4C, 0xCD, 0x21}));  // in al,60h; exit 0
    DosRunOptions options;
    options.com_path = com;
    const DosRunResult r = run_dos_program(options);
    EXPECT_TRUE(r.ended) << r.report();
    EXPECT_EQ(r.violation_count, 1u) << r.report();
}

// The command tail and the top of memory, as a program reads them from its PSP.
TEST(HarnessPsp, HoldsTheCommandTailAndTheTopOfMemory) {
    TempDir dir;
    const std::string com = dir.file("TAIL.COM");
    // mov ah,40h; mov bx,1; xor cx,cx; mov cl,[80h]; mov dx,81h; int 21h;
    // mov ax,[2]; mov ah,4Ch; int 21h  (the status: the low byte of the top)
    ASSERT_TRUE(write_file(com, {0xB4, 0x40, 0xBB, 0x01, 0x00, 0x31, 0xC9, 0x8A, 0x0E, 0x80, 0x00, 0xBA, 0x81, 0x00,
                                 0xCD, 0x21, 0xA1, 0x02, 0x00, 0xB4, 0x4C, 0xCD, 0x21}));
    DosRunOptions options;
    options.com_path = com;
    options.arguments = {"E", "0", "615"};
    options.top_of_memory = 0x9F37;
    const DosRunResult r = run_dos_program(options);
    EXPECT_TRUE(r.failures.empty()) << r.report();
    EXPECT_EQ(r.exit_status, 0x37);
    EXPECT_EQ(r.screen.substr(0, r.screen.find('\n')), " E 0 615");
}

}  // namespace
}  // namespace quarnex::test::dos
