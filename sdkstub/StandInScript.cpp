/*
 * Reads a text file of "key = value" lines into a Script, which starts from its defaults and is
 * changed line by line. LoadScript finds the file through an environment variable, and ParseScript
 * cuts the text into lines and hands each key and value to ApplyLine, which picks the parser for
 * that key. The parsers report failure by returning false, and ParseScript turns that into an
 * entry in the caller's problem list and goes on with the next line. Later lines overwrite earlier
 * ones with the same key.
 */
#include "sdkstub/StandInScript.h"

#include <cstdlib>

#include "sdkstub/WholeFile.h"

// No streams here: they start the runtime's locale through a thread-safe
// once-guard, which makes the statically linked threading runtime keep a
// TLS slot, a thread handle and an event past the DLL's unload.
namespace standin {

namespace {

// The pieces of text between the separators, empty ones included.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    // The rest after the last separator is added even when empty, so the result has at least one
    // piece and callers may read element 0 unchecked. "a::b" gives "a", "" and "b".
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // A non-blank character exists here, so the second search can't fail. For "  ab " first is 2
    // and last is 3, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Unlike Split, runs of blanks count as one separator and no empty words come out; blank text
// gives an empty list.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    const char* const blanks = " \t\r\n";
    for (size_t start = text.find_first_not_of(blanks); start != std::string::npos;) {
        const size_t end = text.find_first_of(blanks, start);
        words.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(blanks, end);
    }
    return words;
}

// The whole text must be a number, so "12x" fails. Base 0 takes the base from the prefix: "0x10"
// is 16, "010" is octal 8 and "10" is ten. The value may be overwritten even when the result is
// false.
bool ParseNumber(const std::string& text, unsigned long& value) {
    // strtoul would stop at once on empty text, and the end check below would then accept it as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 0);
    return *end == '\0';
}

bool ParseYesNo(const std::string& text, bool& value) {
    if (text == "yes") value = true;
    else if (text == "no") value = false;
    else return false;
    return true;
}

// "auto" or a result code.
bool ParseAutoOrCode(const std::string& text, bool& isAuto, HRESULT& code) {
    isAuto = text == "auto";
    // The code keeps its earlier value here; only the flag changes.
    if (isAuto) return true;
    unsigned long value = 0;
    if (!ParseNumber(text, value)) return false;
    code = static_cast<HRESULT>(value);
    return true;
}

// Combines the named bits, so "file aux2" sets two of them. "none" adds no bit, and so does an
// empty value. An unknown word fails the line but leaves the bits of the words before it set.
bool ParseFunctions(const std::string& text, unsigned& functions) {
    functions = 0;
    for (const std::string& word : Words(text)) {
        if (word == "file") functions |= kFileFunction;
        else if (word == "button") functions |= kButtonFunction;
        else if (word == "aux1") functions |= kAuxFunction1;
        else if (word == "aux2") functions |= kAuxFunction2;
        else if (word == "aux3") functions |= kAuxFunction3;
        else if (word != "none") return false;
    }
    return true;
}

bool ParseNotification(const std::string& word, Notification& n) {
    // code:id or code:id:change; a further colon belongs to the change.
    const std::vector<std::string> parts = Split(word, ':');
    // A missing id becomes empty text, which ParseNumber rejects, so "3" alone fails while "3:7"
    // passes.
    const std::string code = parts[0], id = parts.size() > 1 ? parts[1] : "";
    std::string change;
    // Joins the remaining pieces with their colons, so "3:7:gone:x" gives the change "gone:x",
    // which is refused below instead of being read as "gone".
    for (size_t i = 2; i < parts.size(); ++i) change += (i > 2 ? ":" : "") + parts[i];
    unsigned long c = 0, i = 0;
    if (!ParseNumber(code, c) || !ParseNumber(id, i)) return false;
    n.code = c;
    n.id = i;
    if (change == "gone") n.change = Notification::Change::Gone;
    else if (change == "new") n.change = Notification::Change::New;
    else if (!change.empty()) return false;
    return true;
}

// total:transferred
bool ParseReport(const std::string& word, Script::Report& report) {
    const std::vector<std::string> parts = Split(word, ':');
    // Exactly one colon is needed: "100:25" means a total of 100 with 25 transferred.
    if (parts.size() != 2) return false;
    char* end = nullptr;
    for (int i = 0; i < 2; ++i) {
        if (parts[i].empty()) return false;
        (i ? report.transferred : report.total) = std::strtoull(parts[i].c_str(), &end, 0);
        if (*end != '\0') return false;
    }
    return true;
}

// Returns false for an unknown key or a bad value. Fields may already be changed by then: list
// keys clear the old list first and keep the words read before the bad one.
bool ApplyLine(Script& s, const std::string& key, const std::string& value) {
    unsigned long number = 0;
    if (key == "devices") {
        s.devices.clear();
        for (const std::string& word : Words(value)) {
            if (!ParseNumber(word, number)) return false;
            s.devices.push_back(number);
        }
        return true;
    }
    if (key == "default_device") return ParseYesNo(value, s.defaultDevice);
    if (key == "functions") return ParseFunctions(value, s.functions);
    // Matches only at position 0, so this is a prefix test. "functions.5" leaves "5" after the ten
    // characters of the prefix, and that number is the device the value applies to.
    if (key.rfind("functions.", 0) == 0) {
        if (!ParseNumber(key.substr(10), number)) return false;
        return ParseFunctions(value, s.deviceFunctions[number]);
    }
    if (key == "aux1_extra") return ParseYesNo(value, s.aux1Extra);
    if (key == "create" || key == "enumerator") {
        if (!ParseNumber(value, number)) return false;
        (key == "create" ? s.create : s.enumerator) = static_cast<HRESULT>(number);
        return true;
    }
    if (key == "open") return ParseAutoOrCode(value, s.openAuto, s.open);
    if (key == "export") return ParseAutoOrCode(value, s.exportAuto, s.exportResult);
    if (key == "export_partial") {
        if (!ParseNumber(value, number)) return false;
        s.partialExport = static_cast<HRESULT>(number);
        return true;
    }
    if (key == "export_hold_ms" || key == "export_fault") {
        if (!ParseNumber(value, number)) return false;
        (key == "export_hold_ms" ? s.exportHoldMs : s.faultAfterBytes) = static_cast<DWORD>(number);
        return true;
    }
    if (key == "export_fault_on" || key == "export_hang_on") {
        if (value.empty()) return false;
        (key == "export_fault_on" ? s.faultOn : s.hangOn).assign(value.begin(), value.end());
        return true;
    }
    if (key == "progress" || key == "progress_after_export") {
        if (!ParseNumber(value, number)) return false;
        (key == "progress" ? s.progressReports : s.progressAfterExport) = static_cast<int>(number);
        return true;
    }
    if (key == "progress_values") {
        s.progressValues.clear();
        for (const std::string& word : Words(value)) {
            Script::Report report;
            if (!ParseReport(word, report)) return false;
            s.progressValues.push_back(report);
        }
        return true;
    }
    if (key == "notify_during_export") {
        s.notifyDuringExport.clear();
        for (const std::string& word : Words(value)) {
            Notification n;
            if (!ParseNotification(word, n)) return false;
            s.notifyDuringExport.push_back(n);
        }
        return true;
    }
    if (key == "wav_bytes") {
        if (!ParseNumber(value, number)) return false;
        s.wavBytes = static_cast<DWORD>(number);
        return true;
    }
    if (key == "progress_ms") {
        if (!ParseNumber(value, number)) return false;
        s.progressMs = static_cast<DWORD>(number);
        return true;
    }
    if (key == "export_ms" || key == "export_cpu_ms") {
        if (!ParseNumber(value, number)) return false;
        (key == "export_ms" ? s.exportMs : s.exportCpuMs) = static_cast<DWORD>(number);
        return true;
    }
    if (key == "export_fail_when_overlapping") {
        // A success code would make an overlapped export succeed as any other.
        if (!ParseNumber(value, number) || (number != 0 && !FAILED(static_cast<HRESULT>(number)))) return false;
        s.failWhenOverlapping = static_cast<HRESULT>(number);
        return true;
    }
    // No key matched, so a misspelt key is reported like a bad value.
    return false;
}

}  // namespace

// A device's own entry replaces the general functions and isn't merged with them, so a device set
// to "none" has no functions whatever the general setting says.
unsigned Script::FunctionsOf(ULONG device) const {
    const auto it = deviceFunctions.find(device);
    return it == deviceFunctions.end() ? functions : it->second;
}

Script ParseScript(const std::string& text, std::vector<std::string>& problems) {
    Script script;
    for (std::string line : Split(text, '\n')) {
        // Without a '#', find returns npos and substr keeps the whole line. Trimming also removes
        // the '\r' of Windows line ends.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        // The first '=' divides the line, so a value may itself contain '='.
        const size_t equals = line.find('=');
        if (equals == std::string::npos ||
            !ApplyLine(script, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))))
            problems.push_back(line);
    }
    return script;
}

Script LoadScript(std::vector<std::string>& problems) {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_SCRIPT", path, MAX_PATH + 1);
    // The call returns 0 for an unset or empty variable, and the needed size when the buffer is
    // too small. Both give the default script and add no problem.
    if (length == 0 || length > MAX_PATH) return Script{};
    return ParseScript(ReadWholeFile(path), problems);
}

}  // namespace standin
