// Resource ids of the player window.
#pragma once

// The player window: an empty child dialog; its controls are made at run time.
#define IDD_MAINDIALOG 206
