// A fixture of the namespace check: pc/'s interface in the platform's namespace.
namespace quarnex::platform {
void video_set_cursor();
}  // namespace quarnex::platform
