// Resource ids of the widgets' bitmaps and the blank picture.
#pragma once

#define IDB_SLIDER_THUMB 207
#define IDB_SLIDER_CHANNEL 208
#define IDB_SLIDER_LEFT_CAP 209
#define IDB_SLIDER_RIGHT_CAP 210
#define IDB_TIME_BAR 211
#define IDB_BOTTOM_BAR 231
#define IDB_BOTTOM_BORDER 232
#define IDB_BOTTOM_LEFT_CORNER 233
#define IDB_BOTTOM_RIGHT_CORNER 234
#define IDB_SIDE_BORDER 235
// The blank picture: a Windows bitmap file kept as a resource of type "JPG".
#define IDR_BLANK_PICTURE 237
