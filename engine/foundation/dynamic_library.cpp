#include "dynamic_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace limnova {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kThisMachine = EM_AARCH64;
#else
#error "Name this machine's ELF machine code"
#endif
static_assert(sizeof(void*) == 8, "The ELF check reads 64-bit headers");

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kThisByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kThisByteOrder = ELFDATA2MSB;
#endif

// An open file, closed when the object goes.
class OpenFile {
public:
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

    // Reads exactly `size` bytes at `offset`.
    bool read_at(std::uint64_t offset, void* out, std::size_t size) const {
        auto* bytes = static_cast<unsigned char*>(out);
        while (size > 0) {
            const ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
            if (got <= 0) return false;
            bytes += got;
            size -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

// Whether `count` entries of `entry_size` bytes from `offset` lie inside a file of `file_size` bytes.
bool table_inside(std::uint64_t offset, std::uint64_t count, std::uint64_t entry_size, std::uint64_t file_size) {
    std::uint64_t bytes = 0, end = 0;
    return !__builtin_mul_overflow(count, entry_size, &bytes) && !__builtin_add_overflow(offset, bytes, &end) &&
           end <= file_size;
}

bool header_fits_this_machine(const Elf64_Ehdr& h) {
    return std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 && h.e_ident[EI_CLASS] == ELFCLASS64 &&
           h.e_ident[EI_DATA] == kThisByteOrder && h.e_ident[EI_VERSION] == EV_CURRENT && h.e_type == ET_DYN &&
           h.e_machine == kThisMachine && h.e_ehsize == sizeof(Elf64_Ehdr);
}

// The program headers lie inside the file and so does every loadable segment's file part.
bool segments_inside(const OpenFile& file, const Elf64_Ehdr& h, std::uint64_t file_size) {
    if (h.e_phnum == 0 || h.e_phentsize != sizeof(Elf64_Phdr) ||
        !table_inside(h.e_phoff, h.e_phnum, sizeof(Elf64_Phdr), file_size))
        return false;
    std::vector<Elf64_Phdr> segments(h.e_phnum);
    if (!file.read_at(h.e_phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr))) return false;
    for (const Elf64_Phdr& p : segments)
        if ((p.p_type == PT_LOAD || p.p_type == PT_DYNAMIC) && !table_inside(p.p_offset, 1, p.p_filesz, file_size))
            return false;
    return true;
}

// The section headers, when the file has any, lie inside the file (with the
// count taken from the first header when it does not fit the file header).
bool sections_inside(const OpenFile& file, const Elf64_Ehdr& h, std::uint64_t file_size) {
    if (h.e_shoff == 0) return h.e_shnum == 0;
    if (h.e_shentsize != sizeof(Elf64_Shdr) || !table_inside(h.e_shoff, 1, sizeof(Elf64_Shdr), file_size))
        return false;
    std::uint64_t count = h.e_shnum;
    if (count == 0) {
        Elf64_Shdr first{};
        if (!file.read_at(h.e_shoff, &first, sizeof first)) return false;
        count = first.sh_size;
    }
    return table_inside(h.e_shoff, count, sizeof(Elf64_Shdr), file_size);
}

}  // namespace

bool is_loadable_shared_object(const std::string& path) {
    const OpenFile file(path);
    if (file.fd() < 0) return false;
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return false;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    Elf64_Ehdr header{};
    if (size < sizeof header || !file.read_at(0, &header, sizeof header)) return false;
    return header_fits_this_machine(header) && segments_inside(file, header, size) &&
           sections_inside(file, header, size);
}

LibraryHandle load_library(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
    // A name without a folder would make the loader search the system's folders.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // The platform loader maps the file's segments without checking that the
    // file holds them, and a cut file then ends the process on first touch.
    if (!is_loadable_shared_object(file)) return nullptr;
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* find_library_procedure(LibraryHandle handle, const char* name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    dlerror();
    return dlsym(handle, name);
}

int free_library(LibraryHandle handle) {
    if (handle == nullptr) return 0;
    return dlclose(handle) == 0 ? 1 : 0;
}

}  // namespace limnova
