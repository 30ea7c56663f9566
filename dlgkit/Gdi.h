#pragma once
// Device contexts and GDI objects. Every GDI object has exactly one owner:
// the wrapper that created or attached it deletes it. Device contexts handed
// to message handlers are borrowed and never released by the wrapper.
#include <windows.h>

#include <string>
#include <utility>

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(LONG px, LONG py) : POINT{px, py} {}
};

struct CSize : SIZE {
    CSize() : SIZE{0, 0} {}
    CSize(LONG w, LONG h) : SIZE{w, h} {}
};

struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}  // NOLINT: converting like the plain struct
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    bool PtInRect(POINT pt) const { return ::PtInRect(this, pt) != FALSE; }
};

// Owns one GDI object (pen, brush, font, bitmap) and deletes it.
class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    CGdiObject(CGdiObject&& other) noexcept : m_hObject(std::exchange(other.m_hObject, nullptr)) {}
    CGdiObject& operator=(CGdiObject&& other) noexcept {
        if (this != &other) {
            DeleteObject();
            m_hObject = std::exchange(other.m_hObject, nullptr);
        }
        return *this;
    }

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Takes ownership of hObject; fails when an object is already held.
    BOOL Attach(HGDIOBJ hObject);
    HGDIOBJ Detach() { return std::exchange(m_hObject, nullptr); }
    BOOL DeleteObject();

    HGDIOBJ m_hObject = nullptr;
};

class CBitmap : public CGdiObject {
public:
    // Loads a bitmap resource of the program's own module.
    BOOL LoadBitmap(UINT nIDResource);
    int GetBitmap(BITMAP* pBitmap) const;
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* pLogFont);
    int GetLogFont(LOGFONTW* pLogFont) const;
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    BOOL CreateSolidBrush(COLORREF color);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

// Owns one icon made for the caller (not a shared one) and destroys it.
class CIcon {
public:
    CIcon() = default;
    explicit CIcon(HICON hIcon) : m_hIcon(hIcon) {}
    ~CIcon() { Destroy(); }
    CIcon(const CIcon&) = delete;
    CIcon& operator=(const CIcon&) = delete;
    CIcon(CIcon&& other) noexcept : m_hIcon(std::exchange(other.m_hIcon, nullptr)) {}
    CIcon& operator=(CIcon&& other) noexcept {
        if (this != &other) {
            Destroy();
            m_hIcon = std::exchange(other.m_hIcon, nullptr);
        }
        return *this;
    }
    operator HICON() const { return m_hIcon; }

private:
    void Destroy() {
        if (m_hIcon) ::DestroyIcon(std::exchange(m_hIcon, nullptr));
    }
    HICON m_hIcon = nullptr;
};

// A device context. Borrowed when constructed from a handle; owned (and
// deleted) when made by CreateCompatibleDC.
class CDC {
public:
    CDC() = default;
    explicit CDC(HDC hDC) : m_hDC(hDC) {}
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();

    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HGDIOBJ SelectObject(const CGdiObject& object) { return ::SelectObject(m_hDC, object.m_hObject); }
    BOOL StretchBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc,
                    int srcWidth, int srcHeight, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, width, height, pSrcDC->m_hDC, xSrc, ySrc, srcWidth,
                            srcHeight, rop);
    }
    CSize GetTextExtent(const std::wstring& text) const;
    void FillSolidRect(const RECT& rect, COLORREF color);
    int DrawText(const std::wstring& text, RECT* rect, UINT format) {
        return ::DrawTextW(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
    }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
    BOOL DrawIcon(int x, int y, HICON hIcon, int size) {
        return ::DrawIconEx(m_hDC, x, y, hIcon, size, size, 0, nullptr, DI_NORMAL);
    }

    HDC m_hDC = nullptr;

protected:
    bool m_bOwned = false;
};

class CWnd;

// The paint context of one WM_PAINT: BeginPaint on construction, EndPaint
// on destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

// The client-area context of a window, released on destruction.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};

// Selects an object into a context for one scope and puts the previous one
// back.
class ScopedSelect {
public:
    ScopedSelect(HDC hDC, HGDIOBJ object) : m_hDC(hDC), m_previous(::SelectObject(hDC, object)) {}
    ~ScopedSelect() {
        if (m_previous) ::SelectObject(m_hDC, m_previous);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC m_hDC;
    HGDIOBJ m_previous;
};
