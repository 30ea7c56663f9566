#include "dlgkit/DialogTemplate.h"

#include <cstring>

namespace {
constexpr WORD kExtendedSignature = 0xFFFF;
constexpr WORD kOrdinalMarker = 0xFFFF;

// Walks the template's bytes; every read fails once past the end.
class TemplateReader {
public:
    TemplateReader(const void* data, size_t size) : m_data(static_cast<const BYTE*>(data)), m_size(size) {}

    size_t offset() const { return m_offset; }
    bool ok() const { return m_ok; }

    template <class T>
    T Read() {
        T value{};
        if (!Has(sizeof(T))) return value;
        std::memcpy(&value, m_data + m_offset, sizeof(T));
        m_offset += sizeof(T);
        return value;
    }
    // A name or an ordinal (menu, class, title of the templates).
    void SkipNameOrOrdinal() {
        const WORD first = Read<WORD>();
        if (first == kOrdinalMarker) Read<WORD>();
        else if (first != 0) SkipString();
    }
    void SkipString() {
        while (m_ok && Read<WORD>() != 0) {
        }
    }
    void Skip(size_t bytes) {
        if (Has(bytes)) m_offset += bytes;
    }
    void AlignToDword() { Skip((4 - m_offset % 4) % 4); }

private:
    bool Has(size_t bytes) {
        if (m_ok && m_size - m_offset >= bytes) return true;
        m_ok = false;
        return false;
    }

    const BYTE* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_ok = true;
};

RECT RectFromTemplate(short x, short y, short cx, short cy) { return RECT{x, y, x + cx, y + cy}; }
}  // namespace

std::optional<DialogTemplateLayout> ReadDialogTemplateLayout(const void* data, size_t size) {
    if (!data) return std::nullopt;
    TemplateReader reader(data, size);
    DialogTemplateLayout layout;
    reader.Read<WORD>();  // version
    if (reader.Read<WORD>() != kExtendedSignature) return std::nullopt;
    reader.Read<DWORD>();  // help id
    layout.exStyle = reader.Read<DWORD>();
    layout.style = reader.Read<DWORD>();
    const WORD count = reader.Read<WORD>();
    reader.Skip(2 * sizeof(short));  // position
    const short cx = reader.Read<short>();
    const short cy = reader.Read<short>();
    layout.dialogUnits = SIZE{cx, cy};
    reader.SkipNameOrOrdinal();  // menu
    reader.SkipNameOrOrdinal();  // window class
    reader.SkipString();         // title
    if (layout.style & DS_SETFONT) {
        layout.pointSizeOffset = reader.offset();
        layout.pointSize = reader.Read<WORD>();
        reader.Skip(sizeof(WORD) + 2 * sizeof(BYTE));  // weight, italic, character set
        reader.SkipString();                           // typeface
    }
    for (WORD i = 0; i < count && reader.ok(); ++i) {
        reader.AlignToDword();
        reader.Skip(3 * sizeof(DWORD));  // help id, extended style, style
        const short x = reader.Read<short>();
        const short y = reader.Read<short>();
        const short itemCx = reader.Read<short>();
        const short itemCy = reader.Read<short>();
        const auto id = static_cast<int>(reader.Read<DWORD>());
        reader.SkipNameOrOrdinal();  // class
        reader.SkipNameOrOrdinal();  // title
        reader.Skip(reader.Read<WORD>());  // creation data
        layout.items.push_back(DialogItemLayout{id, RectFromTemplate(x, y, itemCx, itemCy)});
    }
    if (!reader.ok()) return std::nullopt;
    return layout;
}

std::vector<BYTE> HiddenDialogTemplate(const void* data, size_t size, bool* wasVisible) {
    // The style comes first in the older kind, after version, signature,
    // help id and extended style in the extended kind.
    constexpr size_t kExtendedStyleOffset = 2 * sizeof(WORD) + 2 * sizeof(DWORD);
    if (!data || size < sizeof(DLGTEMPLATE)) return {};
    std::vector<BYTE> copy(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    WORD signature = 0;
    std::memcpy(&signature, copy.data() + sizeof(WORD), sizeof(signature));
    const size_t styleOffset = signature == kExtendedSignature ? kExtendedStyleOffset : 0;
    if (size < styleOffset + sizeof(DWORD)) return {};
    DWORD style = 0;
    std::memcpy(&style, copy.data() + styleOffset, sizeof(style));
    if (wasVisible) *wasVisible = (style & WS_VISIBLE) != 0;
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    std::memcpy(copy.data() + styleOffset, &style, sizeof(style));
    return copy;
}

SIZE DialogBaseUnits(HFONT font) {
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    HDC screen = ::GetDC(nullptr);
    const HGDIOBJ previous = ::SelectObject(screen, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(screen, &metrics);
    SIZE letters{};
    ::GetTextExtentPoint32W(screen, kLetters, 52, &letters);
    ::SelectObject(screen, previous);
    ::ReleaseDC(nullptr, screen);
    return SIZE{(letters.cx / 26 + 1) / 2, metrics.tmHeight};
}

RECT DialogUnitsToPixels(const RECT& dialogUnits, SIZE baseUnits) {
    // Position and size are mapped each on its own, as the dialog manager
    // does when it creates the controls.
    const int left = ::MulDiv(dialogUnits.left, baseUnits.cx, 4);
    const int top = ::MulDiv(dialogUnits.top, baseUnits.cy, 8);
    const int width = ::MulDiv(dialogUnits.right - dialogUnits.left, baseUnits.cx, 4);
    const int height = ::MulDiv(dialogUnits.bottom - dialogUnits.top, baseUnits.cy, 8);
    return RECT{left, top, left + width, top + height};
}
