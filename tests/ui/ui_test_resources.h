#pragma once
// A template used only by the window tests: links of every alignment.
#define IDD_LINK_TEST        950
#define IDC_LINK_LEFT        951
#define IDC_LINK_CENTRE      952
#define IDC_LINK_RIGHT       953
#define IDC_LINK_EMPTY       954
#define IDC_LINK_CENTREIMAGE 955
