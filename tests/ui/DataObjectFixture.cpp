#include "tests/ui/DataObjectFixture.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "comkit/Object.h"
#include "comkit/ObjectRoot.h"
#include "tests/harness/DropFiles.h"

namespace ui_testing {

namespace {

// A new object with one reference, which the caller owns.
template <class T, class... Args>
T* New(Args&&... args) {
    auto* object = new comkit::Object<T, false>(std::forward<Args>(args)...);
    object->AddRef();
    return object;
}

CLIPFORMAT Format(const wchar_t* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)); }

// Serves bytes, or fails halfway through them.
class FixtureStream : public comkit::ObjectRoot<comkit::MultiThreadModel>, public IStream {
public:
    FixtureStream(std::string bytes, bool failsMidway, std::vector<std::string>* unexpected)
        : m_bytes(std::move(bytes)), m_failAt(failsMidway ? m_bytes.size() / 2 : m_bytes.size() + 1),
          m_unexpected(unexpected) {}
    virtual ~FixtureStream() = default;

    IUnknown* FindInterface(REFIID riid) { return comkit::FindInterface<IStream, ISequentialStream>(this, riid); }
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (m_position >= m_failAt) return STG_E_READFAULT;
        size_t end = std::min<size_t>(m_bytes.size(), m_position + cb);
        if (m_failAt < end) end = m_failAt;
        const ULONG count = static_cast<ULONG>(end - m_position);
        std::memcpy(pv, m_bytes.data() + m_position, count);
        m_position = end;
        if (pcbRead) *pcbRead = count;
        return count < cb ? S_FALSE : S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
        if (origin != STREAM_SEEK_SET || move.QuadPart != 0) return Unexpected("IStream::Seek elsewhere");
        m_position = 0;
        if (pos) pos->QuadPart = 0;
        return S_OK;
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
        ZeroMemory(stat, sizeof(*stat));
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return Unexpected("IStream::Write"); }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return Unexpected("IStream::SetSize"); }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return Unexpected("IStream::CopyTo");
    }
    STDMETHODIMP Commit(DWORD) override { return Unexpected("IStream::Commit"); }
    STDMETHODIMP Revert() override { return Unexpected("IStream::Revert"); }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return Unexpected("IStream::LockRegion");
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return Unexpected("IStream::UnlockRegion");
    }
    STDMETHODIMP Clone(IStream**) override { return Unexpected("IStream::Clone"); }

private:
    HRESULT Unexpected(const char* what) {
        m_unexpected->push_back(what);
        return E_NOTIMPL;
    }

    std::string m_bytes;
    size_t m_failAt;
    size_t m_position = 0;
    std::vector<std::string>* m_unexpected;
};

HGLOBAL GlobalBytes(const void* data, size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, std::max<size_t>(size, 1));
    if (!memory) return nullptr;
    std::memcpy(GlobalLock(memory), data, size);
    GlobalUnlock(memory);
    return memory;
}

class FixtureDataObject : public comkit::ObjectRoot<comkit::MultiThreadModel>, public IDataObject {
public:
    FixtureDataObject(Offer offer, std::vector<std::string>* unexpected)
        : m_offer(std::move(offer)), m_unexpected(unexpected) {}
    virtual ~FixtureDataObject() = default;

    IUnknown* FindInterface(REFIID riid) { return comkit::FindInterface<IDataObject>(this, riid); }

    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
        ZeroMemory(medium, sizeof(*medium));
        if (format->cfFormat == CF_HDROP && m_offer.hasDrop && (format->tymed & TYMED_HGLOBAL)) {
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = testing_support::MakeDrop(m_offer.dropNames);
            return S_OK;
        }
        if (!m_offer.hasVirtualFiles) return DV_E_FORMATETC;
        if (format->cfFormat == Format(CFSTR_FILEDESCRIPTORW) && (format->tymed & TYMED_HGLOBAL)) {
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = Descriptor();
            return S_OK;
        }
        if (format->cfFormat == Format(CFSTR_FILECONTENTS)) return Contents(*format, medium);
        return DV_E_FORMATETC;
    }
    STDMETHODIMP QueryGetData(FORMATETC* format) override {
        if (format->cfFormat == CF_HDROP) return m_offer.hasDrop ? S_OK : DV_E_FORMATETC;
        if (format->cfFormat == Format(CFSTR_FILEDESCRIPTORW) || format->cfFormat == Format(CFSTR_FILECONTENTS))
            return m_offer.hasVirtualFiles ? S_OK : DV_E_FORMATETC;
        return DV_E_FORMATETC;
    }
    STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** ppenum) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        if (m_offer.hasDrop) formats.push_back({CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        if (m_offer.hasVirtualFiles) {
            formats.push_back({Format(CFSTR_FILEDESCRIPTORW), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
            formats.push_back({Format(CFSTR_FILECONTENTS), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
        }
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), ppenum);
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return Unexpected("GetDataHere"); }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (!m_offer.forClipboard) return Unexpected("GetCanonicalFormatEtc");
        out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return Unexpected("SetData"); }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return m_offer.forClipboard ? OLE_E_ADVISENOTSUPPORTED : Unexpected("DAdvise");
    }
    STDMETHODIMP DUnadvise(DWORD) override { return Unexpected("DUnadvise"); }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return Unexpected("EnumDAdvise"); }

private:
    HRESULT Unexpected(const char* what) {
        m_unexpected->push_back(what);
        return E_NOTIMPL;
    }

    HGLOBAL Descriptor() const {
        const size_t count = m_offer.files.size();
        std::vector<BYTE> block(offsetof(FILEGROUPDESCRIPTORW, fgd) + std::max<size_t>(count, 1) * sizeof(FILEDESCRIPTORW));
        auto* group = reinterpret_cast<FILEGROUPDESCRIPTORW*>(block.data());
        group->cItems = static_cast<UINT>(count);
        for (size_t i = 0; i < count; ++i) {
            const OfferedFile& file = m_offer.files[i];
            FILEDESCRIPTORW& entry = group->fgd[i];
            // A name of 260 characters or more fills the field without an end.
            std::memcpy(entry.cFileName, file.name.data(), std::min<size_t>(file.name.size(), MAX_PATH) * sizeof(wchar_t));
            entry.dwFlags = FD_ATTRIBUTES;
            entry.dwFileAttributes = file.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
            if (file.sizeGiven) {
                const unsigned long long size = file.bytes.size() + file.sizeBeyond;
                entry.dwFlags |= FD_FILESIZE;
                entry.nFileSizeLow = static_cast<DWORD>(size);
                entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
            }
        }
        return GlobalBytes(block.data(), block.size());
    }

    HRESULT Contents(const FORMATETC& format, STGMEDIUM* medium) {
        LONG index = format.lindex;
        if (m_offer.contentsWithoutIndexOnly) {
            if (index != -1 || m_offer.files.size() != 1) return DV_E_LINDEX;
            index = 0;
        }
        if (index < 0 || static_cast<size_t>(index) >= m_offer.files.size()) return DV_E_LINDEX;
        const OfferedFile& file = m_offer.files[static_cast<size_t>(index)];
        if (file.storage == Storage::Stream && (format.tymed & TYMED_ISTREAM)) {
            medium->tymed = TYMED_ISTREAM;
            medium->pstm = New<FixtureStream>(file.bytes, file.failsMidway, m_unexpected);
            return S_OK;
        }
        if (file.storage == Storage::Global && (format.tymed & TYMED_HGLOBAL)) {
            // A block larger than the file, as global memory often is.
            std::string padded = file.bytes + std::string(64, '\xEE');
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = GlobalBytes(padded.data(), file.sizeGiven ? padded.size() : file.bytes.size());
            return S_OK;
        }
        return DV_E_TYMED;
    }

    Offer m_offer;
    std::vector<std::string>* m_unexpected;
};

}  // namespace

IDataObject* MakeDataObject(const Offer& offer, std::vector<std::string>* unexpectedCalls) {
    return New<FixtureDataObject>(offer, unexpectedCalls);
}

}  // namespace ui_testing
