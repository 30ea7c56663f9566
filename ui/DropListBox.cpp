#include "ui/DropListBox.h"

IMPLEMENT_DYNAMIC(CDropListBox, CListCtrl)
