/* GDI: device contexts over cairo, fonts over pango and fontconfig. */
#ifndef QUILLET_WINGDI_H
#define QUILLET_WINGDI_H
#include "windef.h"

/* Supplies the drawing side: colours, object numbers, font, brush and pen records, and the calls
   that act on a device context. An object comes from a Create call or GetStockObject, goes into a
   context through SelectObject, and is then used by the text, line and fill calls given the same
   HDC. SelectObject returns the object it replaces, which the caller puts back before deleting its
   own. Colours, background mode and clipping also belong to the context, so SaveDC and RestoreDC
   can bracket changes to them. */
#define LF_FACESIZE 32
/* Each part is cut to a byte before shifting, so a value above 255 wraps instead of spilling into
   its neighbour. Red is the lowest byte: RGB(1, 2, 3) is 0x00030201. */
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
/* The WORD cast drops blue before the shift brings green down: 0x00030201 becomes 0x0201, then
   0x02. */
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
/* Its top byte is set, which RGB never yields, so it differs from white, 0x00FFFFFF. */
#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR (0xFFFFFFFFL)
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)

/* Stock objects */
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

/* Device capabilities */
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define LOGPIXELSX 88
#define LOGPIXELSY 90

/* Weights, character sets, pitch */
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128
#define OUT_DEFAULT_PRECIS 0
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
/* The family sits above the pitch bits so that both fit in lfPitchAndFamily: FIXED_PITCH |
   FF_MODERN is 0x01 | 0x30 = 0x31. */
#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

/* Background modes, text alignment, ExtTextOut */
#define TRANSPARENT 1
#define OPAQUE 2
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

/* Raster operations */
#define SRCCOPY 0x00CC0020
#define PATCOPY 0x00F00021
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

/* Pens */
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
/* Zero marks failure of a region or clip call, while NULLREGION is a success that leaves an empty
   region. */
#define ERROR 0

/* The 92-byte logical font: stored byte for byte as the FontInfo setting. */
typedef struct tagLOGFONTW {
  /* The sign picks the measure: positive asks for cell height, negative for character height
     without internal leading, zero for a default. Ten points at 96 dpi is about -(10 * 96 / 72),
     or -13. */
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  /* Room for 31 characters and the terminating null. */
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;
#ifdef __cplusplus
/* Five LONGs take 20 bytes, the eight BYTE fields bring it to 28, and 32 two-byte characters add
   64, giving 92. A four-byte WCHAR would break stored settings, so the build stops instead. */
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is a stored format");
#endif

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC;

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH;
#define BS_SOLID 0
#define BS_NULL 1

typedef struct tagLOGPEN {
  UINT lopnStyle;
  /* Only x carries the pen width; y is ignored. */
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN;

/* Returning zero stops the enumeration; another value asks for the next font. */
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);
typedef FONTENUMPROCW FONTENUMPROC;

HGDIOBJ WINAPI GetStockObject(int fnObject);
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf);
int WINAPI GetObjectW(HGDIOBJ hgdiobj, int cbBuffer, LPVOID lpvObject);
BOOL WINAPI DeleteObject(HGDIOBJ hObject);
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ hgdiobj);
int WINAPI GetDeviceCaps(HDC hdc, int nIndex);
int WINAPI EnumFontsW(HDC hdc, LPCWSTR lpFaceName, FONTENUMPROCW lpFontFunc, LPARAM lParam);
int WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR lpszFamily, FONTENUMPROCW lpEnumFontFamProc, LPARAM lParam);
HBRUSH WINAPI CreateSolidBrush(COLORREF crColor);
HPEN WINAPI CreatePen(int fnPenStyle, int nWidth, COLORREF crColor);
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF crColor);
COLORREF WINAPI GetTextColor(HDC hdc);
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF crColor);
COLORREF WINAPI GetBkColor(HDC hdc);
int WINAPI SetBkMode(HDC hdc, int iBkMode);
BOOL WINAPI ExtTextOutW(HDC hdc, int X, int Y, UINT fuOptions, const RECT* lprc, LPCWSTR lpString, UINT cbCount,
                        const int* lpDx);
BOOL WINAPI TextOutW(HDC hdc, int nXStart, int nYStart, LPCWSTR lpString, int cbString);
BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE lpSize);
/* alpDx receives running widths from the start of the string, not the width of each character, so
   its array needs an entry per character. */
BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszStr, int cchString, int nMaxExtent, LPINT lpnFit,
                                  LPINT alpDx, LPSIZE lpSize);
BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
int WINAPI GetTextFaceW(HDC hdc, int nCount, LPWSTR lpFaceName);
BOOL WINAPI MoveToEx(HDC hdc, int X, int Y, LPPOINT lpPoint);
BOOL WINAPI LineTo(HDC hdc, int nXEnd, int nYEnd);
BOOL WINAPI Rectangle(HDC hdc, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect);
BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL WINAPI Polygon(HDC hdc, const POINT* lpPoints, int nCount);
BOOL WINAPI Polyline(HDC hdc, const POINT* lppt, int cPoints);
BOOL WINAPI PatBlt(HDC hdc, int nXLeft, int nYLeft, int nWidth, int nHeight, DWORD dwRop);
int WINAPI IntersectClipRect(HDC hdc, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect);
int WINAPI ExcludeClipRect(HDC hdc, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect);
int WINAPI SaveDC(HDC hdc);
/* A negative number counts back from the latest save, so -1 undoes the last SaveDC. */
BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);
COLORREF WINAPI SetPixel(HDC hdc, int X, int Y, COLORREF crColor);
#endif
