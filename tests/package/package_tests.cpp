// Quillet's installer package as msiexec installs, upgrades and removes it,
// in a Wine prefix of these tests' own without a network
// (run-in-own-prefix.sh): what it lays down, what Programs and Features
// shows, what an installed Quillet.exe does, and what is left afterwards.
#include <windows.h>
#include <commctrl.h>
#include <knownfolders.h>
#include <msi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comkit/ComPtr.h"
#include "comkit/RegKey.h"
#include "res/resource.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/MessageBoxWatcher.h"
#include "tests/harness/SdkStandIn.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"

using testing_support::ChildProcess;
using testing_support::MessageBoxWatcher;
using testing_support::SeenMessageBox;
using testing_support::Utf8;

namespace {

constexpr DWORD kMsiexecTimeoutMs = 180000;
constexpr DWORD kQuilletTimeoutMs = 60000;
constexpr DWORD kInstallFailure = ERROR_INSTALL_FAILURE;  // 1603
constexpr wchar_t kUpgradeCode[] = L"{699EEF78-3CE7-4F44-B613-33193EA32DC9}";
constexpr wchar_t kArtworkIcon[] = QUILLET_ARTWORK_ICON;  // the build's drawing of icon 128
constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Brindlecroft\\Quillet";
const std::string kRecording = std::string("\x02" "dss", 4) + std::string(300, '\x21');

struct Package {
    const char* name;
    std::wstring path;
    std::wstring version;  // the run-time version and the release number
    // The program in it runs here (the 32-bit program only where 32-bit code runs).
    bool programRuns;
    // The Quillet.exe it carries, as the build left it; empty where only the
    // package holds it (signed).
    std::wstring program;
    // Made from today's sources: the verb for many recordings at once and
    // the policy template. The earlier package has neither.
    bool todaysSources = true;
};

// This release's version, and the next release's.
constexpr wchar_t kPackageVersion[] = QUILLET_PACKAGE_VERSION;
constexpr wchar_t kNextPackageVersion[] = QUILLET_NEXT_PACKAGE_VERSION;

// The package scripts/package.sh ships (32-bit program), and the packages of
// this build's program, laid out the same way. The signed ones carry a
// throwaway test certificate (check-signing.sh): the shipped package as
// package.sh signs it, in a build folder of its own, and this build's
// package signed by the same command.
Package Shipped() {
    return {"shipped", QUILLET_SHIPPED_MSI_PATH, kPackageVersion, sizeof(void*) == 4, QUILLET_SHIPPED_EXE_PATH};
}
Package ShippedSigned() {
    return {"signed shipped", QUILLET_SIGNED_SHIPPED_MSI_PATH, kPackageVersion, sizeof(void*) == 4, L""};
}
std::wstring TestPackage(const wchar_t* folder) {
    return testing_support::BinDir() + L"\\package-tests\\" + folder + L"\\Quillet.msi";
}
std::wstring ThisBuildProgram() { return testing_support::BinDir() + L"\\Quillet.exe"; }
Package ThisBuild() { return {"this build's", TestPackage(L"current"), kPackageVersion, true, ThisBuildProgram()}; }
Package ThisBuildSigned() { return {"this build's signed", TestPackage(L"signed"), kPackageVersion, true, L""}; }
Package ThisBuildNewer() {
    return {"this build's newer", TestPackage(L"newer"), kNextPackageVersion, true, ThisBuildProgram()};
}
// The last package before Explorer's verb for many recordings at once, made
// from the sources of its own commit (fixtures/make-earlier-package.sh): the
// one an office has installed when today's package comes.
Package Earlier() { return {"earlier", QUILLET_EARLIER_MSI_PATH, L"1.1.0", false, L"", false}; }

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::wstring text;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) text = path;
    CoTaskMemFree(path);
    return text;
}

std::wstring InstallDir() { return KnownFolder(FOLDERID_ProgramFilesX86) + L"\\Quillet"; }
std::wstring InstalledProgram() { return InstallDir() + L"\\Quillet.exe"; }

// Windows puts a per-machine package's shortcut in the common Start menu;
// Wine 8's installer puts it in the installing user's. Both are looked at.
std::vector<std::wstring> ShortcutPlaces() {
    return {KnownFolder(FOLDERID_CommonPrograms) + L"\\Quillet.lnk", KnownFolder(FOLDERID_Programs) + L"\\Quillet.lnk"};
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool SameBytes(const std::wstring& one, const std::wstring& other) {
    return testing_support::ReadFileBytes(one) == testing_support::ReadFileBytes(other);
}

// The names in a folder, sorted, in one line; for example Windows
// Installer's cache of packages and product icons.
std::string FolderNames(const std::wstring& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return "";
    do {
        // A folder that msiexec first made empty counts as none.
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.insert(Utf8(name));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::string line;
    for (const std::string& name : names) line += name + " ";
    return line;
}

std::wstring InstallerCache() { return KnownFolder(FOLDERID_Windows) + L"\\Installer"; }

FILETIME WriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

class ComApartment {
public:
    ComApartment() : m_result(CoInitialize(nullptr)) {}
    ~ComApartment() {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT m_result;
};

std::wstring ShortcutTarget(const std::wstring& link) {
    ComApartment apartment;
    comkit::ComPtr<IShellLinkW> shellLink;
    comkit::ComPtr<IPersistFile> file;
    wchar_t target[MAX_PATH] = {};
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                shellLink.ReceiveVoid())) ||
        FAILED(shellLink->QueryInterface(IID_IPersistFile, file.ReceiveVoid())) ||
        FAILED(file->Load(link.c_str(), STGM_READ)) || FAILED(shellLink->GetPath(target, MAX_PATH, nullptr, 0)))
        return L"(unreadable)";
    return target;
}

// One entry of Programs and Features, from either registry view.
struct UninstallEntry {
    std::wstring key;
    std::wstring displayName, publisher, displayVersion, uninstallString;
};

std::wstring StringValue(HKEY key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return L"";
    return buffer;
}

// Calls visit(key, name, view) for each subkey of HKEY_LOCAL_MACHINE\path,
// in the 32-bit registry view and then the 64-bit one.
template <class Visit>
void ForEachSubkeyInBothViews(const std::wstring& path, Visit visit) {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        comkit::RegKey parent;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, parent.Receive()) != ERROR_SUCCESS)
            continue;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(parent.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            comkit::RegKey key;
            if (RegOpenKeyExW(parent.get(), name, 0, KEY_READ | view, key.Receive()) != ERROR_SUCCESS) continue;
            visit(key.get(), name, view);
        }
    }
}

// The entries named "Quillet", once each however many views show them.
std::vector<UninstallEntry> QuilletEntries() {
    std::vector<UninstallEntry> entries;
    std::set<std::wstring> seen;
    ForEachSubkeyInBothViews(kUninstallKey, [&](HKEY product, const wchar_t* name, REGSAM) {
        UninstallEntry entry{name,
                             StringValue(product, L"DisplayName"),
                             StringValue(product, L"Publisher"),
                             StringValue(product, L"DisplayVersion"),
                             StringValue(product, L"UninstallString")};
        if (entry.displayName == L"Quillet" && seen.insert(entry.key).second) entries.push_back(entry);
    });
    return entries;
}

// The installed products of Quillet's upgrade code, as Windows Installer
// knows them.
std::vector<std::wstring> InstalledProducts() {
    std::vector<std::wstring> products;
    wchar_t code[39];
    for (DWORD i = 0; MsiEnumRelatedProductsW(kUpgradeCode, 0, i, code) == ERROR_SUCCESS; ++i) products.push_back(code);
    return products;
}

std::wstring MachineProductInfo(const std::wstring& productCode, const wchar_t* property) {
    wchar_t value[256] = {};
    DWORD length = 256;
    if (MsiGetProductInfoExW(productCode.c_str(), nullptr, MSIINSTALLCONTEXT_MACHINE, property, value, &length) !=
        ERROR_SUCCESS)
        return L"(not installed per machine)";
    return value;
}

bool KeyExists(HKEY root, const wchar_t* path, REGSAM view) {
    comkit::RegKey key;
    return RegOpenKeyExW(root, path, 0, KEY_READ | view, key.Receive()) == ERROR_SUCCESS;
}

// The file types that get the right-click verb, and what it says.
constexpr const wchar_t* kVerbTypes[] = {L".dss", L".ds2"};
constexpr wchar_t kVerbText[] = L"Convert to WAV with Quillet";

std::wstring ShellKey(const wchar_t* type) {
    return std::wstring(L"SOFTWARE\\Classes\\SystemFileAssociations\\") + type + L"\\shell";
}

// The verbs on a type's right-click menu that say kVerbText, as "name
// [selection model]: command", once each however many registry views show
// them.
std::set<std::wstring> QuilletVerbs(const wchar_t* type) {
    std::set<std::wstring> verbs;
    ForEachSubkeyInBothViews(ShellKey(type), [&](HKEY verb, const wchar_t* name, REGSAM view) {
        if (StringValue(verb, nullptr) != kVerbText) return;
        comkit::RegKey command;
        RegOpenKeyExW(verb, L"command", 0, KEY_READ | view, command.Receive());
        verbs.insert(std::wstring(name) + L" [" + StringValue(verb, L"MultiSelectModel") + L"]: " +
                     (command.get() ? StringValue(command.get(), nullptr) : L"(none)"));
    });
    return verbs;
}

std::string Lines(const std::set<std::wstring>& items) {
    std::string text;
    for (const std::wstring& item : items) text += Utf8(item) + "\n";
    return text;
}

// What the maker's player set up for its types before Quillet came: the
// type's own association and a verb of its own. Put back afterwards.
class MakerAssociation {
public:
    static constexpr wchar_t kProgId[] = L"Maker.Player.Recording";
    static constexpr wchar_t kPlayCommand[] = L"\"C:\\Maker\\Player.exe\" \"%1\"";
    MakerAssociation() {
        for (const wchar_t* type : kVerbTypes) {
            Set(std::wstring(L"SOFTWARE\\Classes\\") + type, kProgId);
            Set(ShellKey(type) + L"\\Maker.Play\\command", kPlayCommand);
        }
    }
    ~MakerAssociation() {
        for (const wchar_t* type : kVerbTypes) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"SOFTWARE\\Classes\\") + type).c_str());
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (ShellKey(type) + L"\\Maker.Play").c_str());
        }
    }
    MakerAssociation(const MakerAssociation&) = delete;
    MakerAssociation& operator=(const MakerAssociation&) = delete;

    // Both still there, unchanged.
    static void ExpectKept(const char* when) {
        for (const wchar_t* type : kVerbTypes) {
            EXPECT_EQ(Utf8(kProgId), Utf8(Get(std::wstring(L"SOFTWARE\\Classes\\") + type)))
                << when << ": the association of " << Utf8(type);
            EXPECT_EQ(Utf8(kPlayCommand), Utf8(Get(ShellKey(type) + L"\\Maker.Play\\command")))
                << when << ": the player's verb of " << Utf8(type);
        }
    }

private:
    static void Set(const std::wstring& path, const wchar_t* value) {
        comkit::RegKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 key.Receive(), nullptr));
        RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    static std::wstring Get(const std::wstring& path) {
        comkit::RegKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
            return L"(missing)";
        return StringValue(key.get(), nullptr);
    }
};

std::wstring SystemProgram(const wchar_t* name) {
    wchar_t dir[MAX_PATH] = {};
    GetSystemDirectoryW(dir, MAX_PATH);
    return std::wstring(dir) + L"\\" + name;
}

struct MsiexecRun {
    DWORD exitCode = STILL_ACTIVE;
    std::vector<SeenMessageBox> boxes;
    std::string log;  // msiexec's own log of the run, for failure messages
};

// msiexec with the given arguments; uiLevel "/qn" (silent) or "" (the full
// interface), whose message boxes are answered with OK.
MsiexecRun Msiexec(const std::wstring& arguments, const std::wstring& uiLevel) {
    testing_support::ScratchDir logDir(L"msiexec-log");
    const std::wstring logFile = logDir / L"msiexec.log";
    MessageBoxWatcher watcher(IDOK, ~0u);
    ChildProcess msiexec(SystemProgram(L"msiexec.exe"), arguments + L" " + uiLevel + L" /l*v \"" + logFile + L"\"");
    watcher.WatchProcess(msiexec.id());
    MsiexecRun run;
    EXPECT_TRUE(msiexec.Wait(kMsiexecTimeoutMs)) << "msiexec " << Utf8(arguments) << " did not end";
    run.exitCode = msiexec.ExitCode();
    run.boxes = watcher.Boxes();
    run.log = testing_support::ReadFileBytes(logFile);
    if (run.log.size() > 3000) run.log = "..." + run.log.substr(run.log.size() - 3000);
    return run;
}

MsiexecRun Install(const Package& package, const std::wstring& uiLevel = L"/qn", const std::wstring& properties = L"") {
    return Msiexec(L"/i \"" + package.path + L"\"" + (properties.empty() ? L"" : L" " + properties), uiLevel);
}
MsiexecRun Uninstall(const std::wstring& productOrPackage) {
    return Msiexec(L"/x \"" + productOrPackage + L"\"", L"/qn");
}

// Every test starts from a prefix where no Quillet is installed.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::wstring& product : InstalledProducts()) Uninstall(product);
        ASSERT_TRUE(InstalledProducts().empty()) << "a Quillet from an earlier run could not be removed";
    }
    MakerAssociation m_makerAssociation;
};

std::wstring TemplateFile(const wchar_t* name) { return InstallDir() + L"\\PolicyDefinitions\\" + name; }

// Installed as the package says: one entry of the right name, maker and
// version, per machine, with the program's icon; the package's program and
// its console companion, byte for byte, in Program Files\Quillet with the
// policy template beside them, and one Start-menu shortcut to the program.
void ExpectInstalled(const Package& package) {
    const std::vector<UninstallEntry> entries = QuilletEntries();
    ASSERT_EQ(1u, entries.size()) << "entries named Quillet in Programs and Features";
    const UninstallEntry& entry = entries[0];
    EXPECT_EQ("Brindlecroft", Utf8(entry.publisher));
    EXPECT_EQ(Utf8(package.version), Utf8(entry.displayVersion));
    EXPECT_EQ("MsiExec.exe /X" + Utf8(entry.key), Utf8(entry.uninstallString));

    const std::vector<std::wstring> products = InstalledProducts();
    ASSERT_EQ(1u, products.size());
    EXPECT_EQ(Utf8(entry.key), Utf8(products[0]));
    EXPECT_EQ(Utf8(package.version), Utf8(MachineProductInfo(products[0], INSTALLPROPERTY_VERSIONSTRING)));
    // Programs and Features takes the product's icon from Windows Installer's
    // record: the program's icon, kept in Windows Installer's cache.
    const std::wstring icon = MachineProductInfo(products[0], INSTALLPROPERTY_PRODUCTICON);
    EXPECT_EQ(Utf8(InstallerCache() + L"\\" + products[0] + L"\\Quillet.ico"), Utf8(icon));
    EXPECT_TRUE(testing_support::ReadFileBytes(kArtworkIcon) == testing_support::ReadFileBytes(icon))
        << "the cached icon is not the program's icon " << Utf8(kArtworkIcon);

    EXPECT_TRUE(Exists(InstalledProgram())) << Utf8(InstalledProgram());
    // Every Quillet.exe carries the file version 1.0.0.1: only the bytes
    // tell an old program from a new one.
    if (!package.program.empty()) {
        EXPECT_TRUE(SameBytes(InstalledProgram(), package.program))
            << Utf8(InstalledProgram()) << " is not the " << package.name << " package's " << Utf8(package.program);
    }
    if (package.todaysSources) {
        // The console companion beside it, as the build left it.
        const std::wstring companion = InstallDir() + L"\\Quillet.com";
        EXPECT_TRUE(Exists(companion)) << Utf8(companion);
        if (!package.program.empty()) {
            const std::wstring built = package.program.substr(0, package.program.rfind(L'\\')) + L"\\Quillet.com";
            EXPECT_TRUE(SameBytes(companion, built)) << Utf8(companion) << " is not " << Utf8(built);
        }
        const std::pair<const wchar_t*, const wchar_t*> templateFiles[] = {
            {L"Quillet.admx", QUILLET_POLICY_DIR L"\\Quillet.admx"},
            {L"en-US\\Quillet.adml", QUILLET_POLICY_DIR L"\\en-US\\Quillet.adml"}};
        for (const auto& [installed, source] : templateFiles) {
            EXPECT_TRUE(Exists(TemplateFile(installed))) << Utf8(TemplateFile(installed));
            EXPECT_TRUE(SameBytes(TemplateFile(installed), source))
                << Utf8(TemplateFile(installed)) << " is not " << Utf8(source);
        }
    }
    std::vector<std::string> shortcuts;
    for (const std::wstring& place : ShortcutPlaces())
        if (Exists(place)) shortcuts.push_back(Utf8(place) + " -> " + Utf8(ShortcutTarget(place)));
    ASSERT_EQ(1u, shortcuts.size()) << "Start-menu shortcuts named Quillet";
    EXPECT_EQ(" -> " + Utf8(InstalledProgram()), shortcuts[0].substr(shortcuts[0].find(" -> ")));

    // One right-click verb per type, whatever was installed before, offered
    // for up to 100 recordings at once (the earlier one: for one).
    const std::string program = "\"" + Utf8(InstalledProgram()) + "\"";
    const std::string verb = package.todaysSources ? " [Player]: " + program + " -convert \"%1\"\n"
                                                   : " []: " + program + " -i \"%1\" -o \"%1.wav\"\n";
    for (const wchar_t* type : kVerbTypes)
        EXPECT_EQ("Quillet.ConvertToWav" + verb, Lines(QuilletVerbs(type))) << Utf8(type);
    MakerAssociation::ExpectKept("installed");
}

// Nothing of the package's is left: no program, folder, shortcut, entry,
// Windows Installer record, cached icon, or key of the maker's.
void ExpectNothingLeft(const std::vector<std::wstring>& formerProducts) {
    EXPECT_FALSE(Exists(InstalledProgram()));
    EXPECT_FALSE(Exists(InstallDir())) << Utf8(InstallDir());
    for (const std::wstring& place : ShortcutPlaces()) EXPECT_FALSE(Exists(place)) << Utf8(place);
    EXPECT_TRUE(QuilletEntries().empty()) << Utf8(QuilletEntries()[0].key);
    EXPECT_TRUE(InstalledProducts().empty());
    for (const std::wstring& product : formerProducts) {
        EXPECT_EQ(INSTALLSTATE_UNKNOWN, MsiQueryProductStateW(product.c_str())) << Utf8(product);
        const std::wstring cache = InstallerCache() + L"\\" + product;
        EXPECT_FALSE(Exists(cache)) << Utf8(cache);
    }
    for (const wchar_t* type : kVerbTypes) {
        EXPECT_EQ("", Lines(QuilletVerbs(type))) << Utf8(type);
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
            EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, (ShellKey(type) + L"\\Quillet.ConvertToWav").c_str(), view))
                << Utf8(type) << ": the verb's key is left";
    }
    MakerAssociation::ExpectKept("removed");
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlecroft", view));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\Brindlecroft", view));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kPolicyKey, view)) << "the version-check policy is left";
    }
}

// The installed right-click command of .dss for a file, as the shell runs
// it: the program and its arguments, %1 replaced by the file's path.
std::pair<std::wstring, std::wstring> VerbCommandFor(const std::wstring& path) {
    const std::set<std::wstring> verbs = QuilletVerbs(L".dss");
    if (verbs.size() != 1) return {};
    std::wstring command = verbs.begin()->substr(verbs.begin()->find(L": ") + 2);
    for (size_t at = command.find(L"%1"); at != std::wstring::npos; at = command.find(L"%1", at + path.size()))
        command.replace(at, 2, path);
    const size_t programEnd = command.find(L'"', 1);
    if (command.empty() || command[0] != L'"' || programEnd == std::wstring::npos) return {};
    return {command.substr(1, programEnd - 1), command.substr(programEnd + 2)};
}

// Runs the installed Quillet.exe on a recording against the SDK stand-in,
// through the right-click command: its window converts the recording by
// itself, naming the WAV file after it as a batch does, lists it and stays
// until it is closed. The WAV file belongs to the user from then on.
void ExpectInstalledProgramConverts(const std::wstring& recording, const std::wstring& wav) {
    testing_support::WriteFileBytes(recording, kRecording);
    MessageBoxWatcher watcher(IDOK, ~0u);
    const auto [program, arguments] = VerbCommandFor(recording);
    ASSERT_EQ(Utf8(InstalledProgram()), Utf8(program));
    ASSERT_EQ(recording + L".wav", wav);
    ChildProcess quillet(program, arguments);
    watcher.WatchProcess(quillet.id());
    HWND window = nullptr;
    for (int i = 0; i < 120 && !window; ++i) {
        const HWND found = testing_support::WaitForWindow(quillet.id(), L"Quillet", 500);
        if (found && GetDlgItem(found, IDC_OUTPUT_LIST)) window = found;
    }
    ASSERT_NE(nullptr, window) << "the installed Quillet.exe showed no main window";
    const HWND outputList = GetDlgItem(window, IDC_OUTPUT_LIST);
    for (int i = 0; i < 600 && SendMessageW(outputList, LVM_GETITEMCOUNT, 0, 0) == 0; ++i) Sleep(100);
    EXPECT_EQ(1, SendMessageW(outputList, LVM_GETITEMCOUNT, 0, 0)) << "rows in the converted-files list";
    EXPECT_EQ("RIFF", testing_support::ReadFileBytes(wav).substr(0, 4));
    EXPECT_TRUE(quillet.Running()) << "the window did not stay";
    // Its rows are listed once the batch is over: the window closes as after
    // any batch.
    testing_support::PressCloseBox(window);
    ASSERT_TRUE(quillet.Wait(kQuilletTimeoutMs)) << "the installed Quillet.exe did not end";
    EXPECT_EQ(0u, quillet.ExitCode());
    EXPECT_TRUE(watcher.Boxes().empty()) << Utf8(watcher.Boxes()[0].text);
}

struct InstallCase {
    Package (*package)();
    const wchar_t* uiLevel;
};

class InstallAndRemove : public PackageTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallAndRemove, InstallsRunsAndLeavesOnlyTheUsersFiles) {
    const Package package = GetParam().package();
    SCOPED_TRACE(std::string(package.name) + " package " + Utf8(package.path) + ", interface \"" +
                 Utf8(GetParam().uiLevel) + "\"");
    ASSERT_TRUE(Exists(package.path));

    const std::string cacheBefore = FolderNames(InstallerCache());
    const MsiexecRun install = Install(package, GetParam().uiLevel);
    ASSERT_EQ(0u, install.exitCode) << install.log;
    EXPECT_TRUE(install.boxes.empty()) << Utf8(install.boxes[0].text);
    ExpectInstalled(package);
    const std::vector<std::wstring> products = InstalledProducts();

    testing_support::SdkStandIn standIn(L"package");  // registered in this prefix until the test ends
    const std::wstring recording = standIn.dir() + L"\\memo.dss";
    const std::wstring wav = standIn.dir() + L"\\memo.dss.wav";
    if (package.programRuns) ExpectInstalledProgramConverts(recording, wav);

    const MsiexecRun uninstall = Uninstall(package.path);
    ASSERT_EQ(0u, uninstall.exitCode) << uninstall.log;
    ExpectNothingLeft(products);
    EXPECT_EQ(cacheBefore, FolderNames(InstallerCache())) << "Windows Installer's cache";
    if (package.programRuns) {
        EXPECT_EQ(kRecording, testing_support::ReadFileBytes(recording));
        EXPECT_EQ("RIFF", testing_support::ReadFileBytes(wav).substr(0, 4));
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, InstallAndRemove,
                         ::testing::Values(InstallCase{Shipped, L"/qn"}, InstallCase{ThisBuild, L"/qn"},
                                           InstallCase{ThisBuild, L""}, InstallCase{ShippedSigned, L"/qn"},
                                           InstallCase{ThisBuildSigned, L"/qn"}));

// One step of an upgrade story: a package installed over whatever the steps
// before left, with the exit code, the message and the version it ends with.
struct UpgradeStep {
    Package (*package)();
    const wchar_t* uiLevel;
    DWORD exitCode;
    std::wstring (*box)(const Package& installed);  // the message shown, or none
    Package (*installed)();                         // the package installed afterwards
};

std::wstring NoBox(const Package&) { return L""; }
std::wstring AlreadyInstalled(const Package& installed) {
    return L"Quillet " + installed.version + L" is already installed.";
}
std::wstring NewerInstalled(const Package&) { return L"A newer version of Quillet is already installed."; }

// The shipped package, upgraded, and a package of its version refused over
// the upgrade: both unsigned, or both signed.
struct UpgradeStory {
    Package (*shipped)();
    Package (*older)();
};

class Upgrade : public PackageTest, public ::testing::WithParamInterface<UpgradeStory> {};

TEST_P(Upgrade, UpgradesInPlaceAndRefusesTheSameOrAnOlderVersion) {
    const UpgradeStep steps[] = {
        {GetParam().shipped, L"/qn", 0, NoBox, GetParam().shipped},
        {ThisBuildNewer, L"/qn", 0, NoBox, ThisBuildNewer},  // a major upgrade: the shipped one goes
        {ThisBuildNewer, L"/qn", kInstallFailure, NoBox, ThisBuildNewer},
        {ThisBuildNewer, L"", kInstallFailure, AlreadyInstalled, ThisBuildNewer},
        {GetParam().older, L"/qn", kInstallFailure, NoBox, ThisBuildNewer},
        {GetParam().older, L"", kInstallFailure, NewerInstalled, ThisBuildNewer},
    };
    std::vector<std::wstring> everInstalled;
    for (const UpgradeStep& step : steps) {
        const Package package = step.package();
        SCOPED_TRACE(std::string(package.name) + " package, version " + Utf8(package.version) +
                     ", interface \"" + Utf8(step.uiLevel) + "\"");
        const FILETIME before = WriteTime(InstalledProgram());
        const MsiexecRun run = Install(package, step.uiLevel);
        EXPECT_EQ(step.exitCode, run.exitCode) << run.log;
        const Package installed = step.installed();
        const std::wstring box = step.box(installed);
        if (box.empty()) {
            EXPECT_TRUE(run.boxes.empty()) << Utf8(run.boxes[0].text);
        } else {
            ASSERT_EQ(1u, run.boxes.size());
            EXPECT_EQ(Utf8(box), Utf8(run.boxes[0].text));
        }
        ExpectInstalled(installed);
        if (step.exitCode != 0) {
            const FILETIME after = WriteTime(InstalledProgram());
            EXPECT_EQ(0, CompareFileTime(&before, &after)) << "a refused package changed the installed program";
        }
        for (const std::wstring& product : InstalledProducts()) everInstalled.push_back(product);
    }
    ASSERT_EQ(0u, Uninstall(ThisBuildNewer().path).exitCode);
    ExpectNothingLeft(everInstalled);
}

INSTANTIATE_TEST_SUITE_P(Packages, Upgrade,
                         ::testing::Values(UpgradeStory{Shipped, ThisBuild},
                                           UpgradeStory{ShippedSigned, ThisBuildSigned}));

// DisableVersionCheck of the machine policy, in whichever registry view
// holds it; "(none)" when no view does.
std::string PolicyValue() {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        comkit::RegKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_READ | view, key.Receive()) != ERROR_SUCCESS)
            continue;
        DWORD value = 0, size = sizeof(value);
        if (RegGetValueW(key.get(), nullptr, L"DisableVersionCheck", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
            ERROR_SUCCESS)
            return std::to_string(value);
        return "(key without the value)";
    }
    return "(none)";
}

// DISABLEVERSIONCHECK=1 writes the machine policy that turns the version
// check off; without it nothing is written; removal takes it away.
TEST_F(PackageTest, DisableVersionCheckWritesThePolicyAndRemovalTakesItAway) {
    const struct {
        const wchar_t* properties;
        const char* policy;
    } cases[] = {{L"", "(none)"}, {L"DISABLEVERSIONCHECK=1", "1"}, {L"DISABLEVERSIONCHECK=0", "(none)"}};
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        comkit::RegKey policies;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies", 0, KEY_ALL_ACCESS | view, policies.Receive()) ==
            ERROR_SUCCESS)
            RegDeleteTreeW(policies.get(), L"Brindlecroft");  // left by an earlier run that failed
    }
    for (const auto& c : cases) {
        SCOPED_TRACE("msiexec /i Quillet.msi " + Utf8(c.properties));
        const MsiexecRun install = Install(ThisBuild(), L"/qn", c.properties);
        ASSERT_EQ(0u, install.exitCode) << install.log;
        ExpectInstalled(ThisBuild());
        EXPECT_EQ(c.policy, PolicyValue());
        const std::vector<std::wstring> products = InstalledProducts();
        const MsiexecRun uninstall = Uninstall(ThisBuild().path);
        ASSERT_EQ(0u, uninstall.exitCode) << uninstall.log;
        ExpectNothingLeft(products);
        EXPECT_EQ("(none)", PolicyValue());
    }
}

// An office with the last package before Explorer's verb for many
// recordings at once installs today's: the old product goes whole, and the
// program (the same file version, other bytes), the verbs, the shortcut, the
// policy value and the one entry in Programs and Features are the new
// package's. The old package is refused over it.
struct EarlierUpgradeCase {
    const wchar_t* properties;  // given to today's package
    const char* policy;         // DisableVersionCheck afterwards
};

class UpgradeFromEarlier : public PackageTest, public ::testing::WithParamInterface<EarlierUpgradeCase> {};

TEST_P(UpgradeFromEarlier, ReplacesTheProgramAndItsVerbsAndRefusesTheEarlierAgain) {
    const Package earlier = Earlier();
    const Package shipped = Shipped();
    SCOPED_TRACE("msiexec /i Quillet.msi " + Utf8(GetParam().properties) + " over " + Utf8(earlier.path));
    ASSERT_TRUE(Exists(earlier.path));
    const MsiexecRun first = Install(earlier);
    ASSERT_EQ(0u, first.exitCode) << first.log;
    ExpectInstalled(earlier);
    std::vector<std::wstring> everInstalled = InstalledProducts();
    ASSERT_FALSE(SameBytes(InstalledProgram(), shipped.program))
        << "the earlier package carries today's program: the upgrade would show nothing";

    const MsiexecRun upgrade = Install(shipped, L"/qn", GetParam().properties);
    ASSERT_EQ(0u, upgrade.exitCode) << upgrade.log;
    EXPECT_TRUE(upgrade.boxes.empty()) << Utf8(upgrade.boxes[0].text);
    ExpectInstalled(shipped);
    EXPECT_EQ(GetParam().policy, PolicyValue());
    for (const std::wstring& product : everInstalled)
        EXPECT_EQ(INSTALLSTATE_UNKNOWN, MsiQueryProductStateW(product.c_str())) << "earlier product " << Utf8(product);
    for (const std::wstring& product : InstalledProducts()) everInstalled.push_back(product);

    const MsiexecRun downgrade = Install(earlier, L"");
    EXPECT_EQ(kInstallFailure, downgrade.exitCode) << downgrade.log;
    ASSERT_EQ(1u, downgrade.boxes.size());
    EXPECT_EQ(Utf8(NewerInstalled(shipped)), Utf8(downgrade.boxes[0].text));
    ExpectInstalled(shipped);
    EXPECT_EQ(GetParam().policy, PolicyValue());

    const MsiexecRun uninstall = Uninstall(shipped.path);
    ASSERT_EQ(0u, uninstall.exitCode) << uninstall.log;
    ExpectNothingLeft(everInstalled);
}

INSTANTIATE_TEST_SUITE_P(Packages, UpgradeFromEarlier,
                         ::testing::Values(EarlierUpgradeCase{L"DISABLEVERSIONCHECK=1", "1"},
                                           EarlierUpgradeCase{L"", "(none)"}));

}  // namespace
