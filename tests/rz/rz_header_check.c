/* The public header compiled as C: its static assertions hold for a C compiler too, and the
 * sizes a C client sees are the ones the engine uses. */
#include "zephal/rz.h"

size_t RZHeaderCheckSize(int record) {
  switch (record) {
    case 0: return sizeof(RZDocumentInfo);
    case 1: return sizeof(RZDocumentInfoEx);
    case 2: return sizeof(RZBitmapDesc);
    case 3: return sizeof(RZBitmapDescEx);
    case 4: return sizeof(RZQuality);
    case 5: return offsetof(RZDocumentInfoEx, name);
    case 6: return offsetof(RZBitmapDesc, bits);
    default: return 0;
  }
}
