/*
 * Maps a file system's magic number to a short name by scanning a constant table. It keeps no
 * changing state, and the names are string literals, so a result stays valid for the whole run and
 * is not to be freed.
 */
#include "core/file/posix/file_system_types.h"

namespace {

struct FileSystemType {
    std::uint32_t magic;
    const char* name;
};

// ext3 and ext4 have the magic of ext2, and so its name.
constexpr FileSystemType kFileSystemTypes[] = {
    {0x0000002F, "qnx4fs"},    {0x00001373, "devfs"}, {0x0000137D, "ext2"},  {0x0000137F, "minix"},
    {0x0000138F, "minix"},     {0x00002468, "minix"}, {0x00002478, "minix"}, {0x00004244, "hfs"},
    {0x00004D44, "vfat"},      {0x0000517B, "smbfs"}, {0x0000564C, "ncpfs"}, {0x00006969, "nfs"},
    {0x00007275, "romfs"},     {0x000072B6, "jffs2"}, {0x00009660, "isofs"}, {0x00009FA0, "procfs"},
    {0x00009FA1, "openprom"},  {0x00009FA2, "usbfs"}, {0x0000ADF5, "adfs"},  {0x0000ADFF, "affs"},
    {0x0000EF51, "ext2"},      {0x0000EF53, "ext2"},  {0x00011954, "ufs"},   {0x00414A53, "efs"},
    {0x01021994, "tmpfs"},     {0x012FD16D, "xiafs"}, {0x012FF7B4, "xenix"}, {0x012FF7B5, "sysvfs"},
    {0x012FF7B6, "sysvfs"},    {0x012FF7B7, "coh"},   {0x15013346, "udf"},   {0x1BADFACE, "bfs"},
    {0x28CD3D45, "cramfs"},    {0x3153464A, "jfs"},   {0x42465331, "befs"},  {0x52654973, "reiserfs"},
    {0x5346544E, "ntfs"},      {0x58465342, "xfs"},   {0x73757245, "coda"},  {0x9123683E, "btrfs"},
    {0x958458F6, "hugetlbfs"}, {0xA501FCF5, "vxfs"},  {0xF995E849, "hpfs"},  {0xFF534D42, "cifs"},
};

}  // namespace

// The whole 32-bit value must match: 0xEF53 gives "ext2". The first match wins, so a magic added
// twice would take the name of its earlier row; otherwise the order of rows does not matter.
const char* GetFileSystemTypeName(std::uint32_t magic) {
    for (const FileSystemType& type : kFileSystemTypes) {
        if (type.magic == magic) {
            return type.name;
        }
    }
    // An unknown magic gives an empty string rather than null, so the result can be used as a C
    // string either way.
    return "";
}
