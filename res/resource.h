// Resource identifiers shared by the resource script and the code.
#pragma once

#ifndef IDC_STATIC
// The guard keeps an earlier definition, such as one from the Windows headers. Controls sharing -1
// can't be told apart by id.
#define IDC_STATIC                  (-1)
#endif

// From here to IDB_BACKGROUND no number is used twice.
#define IDD_ABOUTBOX                100
#define IDS_ABOUTBOX                101
#define IDD_QUILLET_DIALOG          102
#define IDR_MAINFRAME               128
#define IDD_PROGRESS                130
#define IDD_HELP_DSS                132
#define IDC_LINK_CURSOR             133
#define IDD_VERSION_UPDATE          134
#define IDB_BACKGROUND              136

// System menu command of the About item.
#define IDM_ABOUTBOX                0x0010

// CWnd::OnCommand takes the id from the low word of wParam, so control ids must fit in 16 bits.
// They must also differ within a dialog, since SubclassDlgItem finds a control by its number.
#define IDC_OPEN                    1000
#define IDC_WEB                     1002
#define IDC_HELP_BUTTON             1003
#define IDC_OUTPUT_LIST             1011
#define IDC_SOURCE_LIST             1012
#define IDC_PROGRESS_BAR            1013
#define IDC_HELP_PAGE               1028
#define IDC_CONTACT_US              1029
#define IDC_VERSION_TEXT            1030
#define IDC_FILE_LABEL              1032
#define IDC_DONE                    1033
#define IDC_MAKER_LINK              1034
#define IDC_OTHER_PRODUCTS_LINK     1035
#define IDC_UPDATE_MESSAGE          1037
#define IDC_DROP_CAPTION            1038
#define IDC_CONVERTED_CAPTION       1039
#define IDC_CLEAR                   1041
#define IDC_STOP                    1042
#define IDC_RECORDING_COUNT         1043
