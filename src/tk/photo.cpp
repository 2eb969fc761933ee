/*
 * Copies a block of RGBA pixels into a named Tk photo image, creating the image first when the
 * interpreter has none of that name. The image is resized before the pixels go in, and a refusal
 * by the toolkit is thrown as tk::Error with the interpreter's message.
 */
#include "tk/photo.h"

#include <tk.h>

namespace tk {

void put_rgba_photo(Interp& interp, const std::string& name, int width, int height,
                    const std::uint8_t* rgba) {
  Tk_PhotoHandle photo = Tk_FindPhoto(interp.raw(), name.c_str());
  if (photo == nullptr) {
    interp.eval({"image", "create", "photo", name});
    photo = Tk_FindPhoto(interp.raw(), name.c_str());
    if (photo == nullptr) throw Error("cannot create photo image " + name);
  }
  if (Tk_PhotoSetSize(interp.raw(), photo, width, height) != TCL_OK) {
    throw Error(Obj(Tcl_GetObjResult(interp.raw())).str());
  }
  Tk_PhotoImageBlock block;
  block.pixelPtr = const_cast<unsigned char*>(rgba);
  block.width = width;
  block.height = height;
  // Rows follow each other without padding: 10 pixels take 40 bytes.
  block.pitch = width * 4;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  // SET replaces the old pixels, alpha included; overlaying would let a reused image show through
  // transparent parts.
  if (Tk_PhotoPutBlock(interp.raw(), photo, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET) !=
      TCL_OK) {
    throw Error(Obj(Tcl_GetObjResult(interp.raw())).str());
  }
}

}  // namespace tk
