// What answering screen readers costs the messages a batch sends its
// controls: the progress dialog's label and bar take a text and a position
// per file, the lists a row, and every one of those messages passes the
// window procedure through which a described control answers WM_GETOBJECT
// (dlgkit::DescribeChildControls). The same messages go, in turn, to a label,
// a bar and a list view left as the system made them and to the same
// controls described; the figures are the time per file's report (the
// label's text and the bar's position) and per list row, min / median / max
// of the rounds, and the described over the plain, round by round. Nothing
// is shown or drawn: the figures are the messages' own path.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "dlgkit/Accessible.h"

namespace {

constexpr int kPerRound = 750;
constexpr int kRounds = 15;

// A hidden parent with the three controls a batch talks to.
class ControlSet {
public:
    explicit ControlSet(bool described) {
        m_parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                   nullptr);
        m_label = Child(L"Static", SS_LEFT, 10);
        m_bar = Child(PROGRESS_CLASSW, 0, 40);
        m_list = Child(WC_LISTVIEWW, LVS_REPORT, 70);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = 200;
        column.pszText = const_cast<wchar_t*>(L"File");
        SendMessageW(m_list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        if (described) dlgkit::DescribeChildControls(m_parent);
    }
    ~ControlSet() {
        if (m_parent) DestroyWindow(m_parent);
    }
    ControlSet(const ControlSet&) = delete;
    ControlSet& operator=(const ControlSet&) = delete;

    bool Ready() const { return m_parent && m_label && m_bar && m_list; }

    // One file's report: the label's text and the bar's position.
    void ReportFile(int file) {
        const std::wstring text = L"Converting: " + FileName(file);
        SendMessageW(m_label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(m_bar, PBM_SETPOS, static_cast<WPARAM>(file % 100), 0);
    }
    // One row of a list, emptied after every batch of 75.
    void ListRow(int file) {
        std::wstring name = FileName(file);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = file % 75;
        item.pszText = name.data();
        SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (file % 75 == 74) SendMessageW(m_list, LVM_DELETEALLITEMS, 0, 0);
    }

private:
    static std::wstring FileName(int file) { return L"memo" + std::to_wstring(100 + file % 75) + L".dss"; }

    HWND Child(const wchar_t* className, DWORD style, int top) {
        return m_parent ? CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, 10, top, 300, 25,
                                          m_parent, nullptr, nullptr, nullptr)
                        : nullptr;
    }

    HWND m_parent = nullptr;
    HWND m_label = nullptr;
    HWND m_bar = nullptr;
    HWND m_list = nullptr;
};

using Messages = void (ControlSet::*)(int);

// Microseconds per file of one round.
double RoundUs(ControlSet& controls, Messages messages) {
    const auto start = std::chrono::steady_clock::now();
    for (int file = 0; file < kPerRound; ++file) (controls.*messages)(file);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kPerRound;
}

// min / median / max
std::string Spread(std::vector<double> values, int decimals) {
    std::sort(values.begin(), values.end());
    char text[128];
    std::snprintf(text, sizeof(text), "%.*f / %.*f / %.*f", decimals, values.front(), decimals,
                  values[values.size() / 2], decimals, values.back());
    return text;
}

// The plain and the described controls in turn, the first of each pair
// alternating; prints one row of the table.
void Compare(const char* what, ControlSet& plain, ControlSet& described, Messages messages, int rounds) {
    RoundUs(plain, messages);
    RoundUs(described, messages);
    std::vector<double> plainUs, describedUs, ratios;
    for (int round = 0; round < rounds; ++round) {
        const bool plainFirst = round % 2 == 0;
        const double first = RoundUs(plainFirst ? plain : described, messages);
        const double second = RoundUs(plainFirst ? described : plain, messages);
        plainUs.push_back(plainFirst ? first : second);
        describedUs.push_back(plainFirst ? second : first);
        ratios.push_back(describedUs.back() / plainUs.back());
    }
    std::printf("| %s | %s us | %s us | %s |\n", what, Spread(plainUs, 1).c_str(),
                Spread(describedUs, 1).c_str(), Spread(ratios, 2).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = bench::Rounds(bench::IsSmokeRun(argc, argv), kRounds);
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&init);
    ControlSet plain(false), described(true);
    if (!plain.Ready() || !described.Ready()) {
        std::printf("the controls could not be made\n");
        return 1;
    }
    std::printf("## Messages to controls that answer screen readers (%d per round, %d rounds)\n\n", kPerRound,
                rounds);
    std::printf("| messages | controls as the system made them | the same, described | described / plain, round "
                "by round |\n|---|---|---|---|\n");
    Compare("a file's report (label text, bar position)", plain, described, &ControlSet::ReportFile, rounds);
    Compare("a list row", plain, described, &ControlSet::ListRow, rounds);
    return 0;
}
