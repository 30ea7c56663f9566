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
#define IDD_TEST_ACCESSIBLE 903
#define IDC_ACC_GROUP     920
#define IDC_ACC_CHECK     921
#define IDC_ACC_RADIO     922
#define IDC_ACC_EDIT      923
#define IDC_ACC_EDIT_LABEL 924
#define IDC_ACC_ESCAPED   925
#define IDC_ACC_NOPREFIX  926
#define IDC_ACC_LIST      927
#define IDC_ACC_PRESS     928
#define IDC_ACC_DISABLED  929
