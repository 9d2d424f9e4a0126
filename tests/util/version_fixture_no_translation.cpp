// A program whose version table has strings but no translation entry, as a
// damaged or hand-made table might.
#include "platform/version_resource.h"

namespace {

constexpr platform::versiontable::StringEntry kEntries[] = {
    {"FileVersion", "9.9.9.9"},
    {"InternalName", "https://example.invalid/update.zip"},
};
constexpr std::size_t kSize = platform::versiontable::tableSize(kEntries, false);

[[gnu::used, gnu::section(".quenlow_version")]] constexpr std::array<unsigned char, kSize>
    kVersionTable = platform::versiontable::buildTable<kSize>(0x0411, 0x04B0, kEntries, false);

} // namespace

int main() {
    return 0;
}
