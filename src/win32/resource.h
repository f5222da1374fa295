// Resource numbers shared by pellum.rc and the dialog shell. Plain #defines
// only: windres reads this file through the C preprocessor.
#pragma once

#define IDD_DEMO 102     // the main dialog
#define IDI_DEMO 128     // the program's icon
#define IDC_START 1000   // "DemoStart ( Escape to leave )"
#define IDC_LAYOUT 1001  // "data type sizes": the record-layout box (hidden)
