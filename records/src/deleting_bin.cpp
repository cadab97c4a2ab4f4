#include "records/deleting_bin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/open_folder.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "records/record_files.h"

namespace records {
namespace {

const std::string& BinName() {
    static const std::string name = os::ToUtf8(kDeletingFolder);
    return name;
}

}  // namespace

int OpenDeletingBin(int folder) { return os::OpenSubfolderOnItsMount(folder, BinName()); }

int BuryRif(int folder, const std::string& rifName) {
    // Another delete may just have removed the emptied bin: one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::mkdirat(folder, BinName().c_str(), 0777);  // there already: whatever it is, the open judges it
        os::UniqueFd bin(OpenDeletingBin(folder));
        if (bin.ok() && ::renameat(folder, rifName.c_str(), bin.get(), rifName.c_str()) == 0) return bin.release();
    }
    ::unlinkat(folder, rifName.c_str(), 0);
    return -1;
}

void RemoveTombstone(int folder, int bin, const std::string& rifName) {
    if (bin >= 0) ::unlinkat(bin, rifName.c_str(), 0);
    ::unlinkat(folder, BinName().c_str(), AT_REMOVEDIR);  // when empty; a link or a mount stays
}

}  // namespace records
