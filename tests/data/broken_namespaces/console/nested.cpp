// A fixture of the namespace check: a namespace of another folder opened
// inside quarnex, and the openings that are fine.
namespace fs = std::filesystem;
namespace quarnex {
namespace {
int counter;
}  // namespace
namespace key {
constexpr int kEsc = 27;
}  // namespace key
void pc::video_set_cursor() {}
namespace platform {
void reaches_over();
}  // namespace platform
}  // namespace quarnex
