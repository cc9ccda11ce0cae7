// Resource ids of the player window.
#pragma once

// The player window: an empty child dialog; its controls are made at run time.
#define IDD_MAINDIALOG 206

// The player window's children that a host or an accessibility tool looks for, by their control
// id (GetDlgItem on the player window): the picture, the seek slider and the time label, whose
// window text is the time it shows ("elapsed/total"). The decorations have id 0.
#define IDC_PICTURE 1001
#define IDC_SLIDER 1002
#define IDC_TIME_LABEL 1003
