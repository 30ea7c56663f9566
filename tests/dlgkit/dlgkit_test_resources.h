#pragma once
// Templates used only by the dialog layer's own tests.
#define IDD_TEST_DIALOG   900
#define IDD_TEST_EMPTY    901
#define IDD_TEST_VISIBLE  902
#define IDC_TEST_LABEL    910
#define IDC_TEST_BUTTON   911
#define IDC_TEST_LINK     912
#define IDC_TEST_LIBRARY  913
#define IDC_TEST_BOUND_LIBRARY 914
#define IDC_TEST_PROGRESS 915
