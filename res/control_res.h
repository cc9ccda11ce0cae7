// Resource identifiers of the control shell.
#pragma once

#define IDS_TOLVANE 1               // "Tolvane Control": user type name and registered type name
#define IDS_TOLVANE_PPG 2           // "Tolvane Property Page"
#define IDS_TOLVANE_PPG_CAPTION 200 // "General"
#define IDB_TOLVANE 1               // toolbox bitmap
#define IDD_PROPPAGE_TOLVANE 200    // the property page
#define IDR_TOLVANE_TYPELIB 1       // the type library
