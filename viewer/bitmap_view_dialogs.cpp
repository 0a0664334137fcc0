// The bitmap view's two dialogs: the onion-skin settings and the image save.

#include "viewer/bitmap_view.h"
#include "viewer/onion_skin_dialog.h"
#include "viewer/save_image.h"

void ZPBitmapView::Onion_Skin_Options() { EditOnionSkinSettings(&RunOnionSkinDialogZP); }

int32_t ZPBitmapView::Save_Image() { return SaveImageZP(this); }
