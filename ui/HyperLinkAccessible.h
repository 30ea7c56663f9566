#pragma once
// What a screen reader learns about a link label: a link named by its text,
// whose value is the address it opens and whose default action opens it as
// a click does.
#include "dlgkit/Accessible.h"

class CHyperLink;

class HyperLinkAccessible : public dlgkit::AccessibleWindow {
public:
    using AccessibleWindow::AccessibleWindow;

protected:
    std::optional<long> Role(long child) const override;
    std::optional<std::wstring> Value(long child) const override;
    long State(long child, long standard) const override;
    std::optional<std::wstring> DefaultAction(long child) const override;
    std::optional<HRESULT> DoDefaultAction(long child) override;

private:
    // The link while its window lives; the object may outlive it.
    CHyperLink* Link() const;
};
