// QRN120E family: its keys packed into the 60-byte configuration block, the
// code texts, and the record operations bound to them. The frames and checks
// are the shared ones (block_frames/block_frames.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "block_frames/block_frames.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/prop_defaults.h"
#include "toolkit/tk_core.h"

// Block offsets that this family neither packs nor unpacks.
constexpr size_t QRN120E_KEPT_A = 5;   // 3 bytes
constexpr size_t QRN120E_KEPT_B = 22;  // 4 bytes

// Creation defaults of the record, in creation order.
extern const prop_default_t QRN120E_DEFAULTS[];
extern const size_t QRN120E_DEFAULT_COUNT;
ret_t qrn120e_write_defaults(tk_object_t* props);

// ------------------------------------------------------------ pure codecs
// Packs every field (absent keys take their fall-backs) and the fixed bytes;
// leaves the kept bytes as they are.
void qrn120e_block_pack(tk_object_t* props, uint8_t block[QRN120E_BLOCK_SIZE]);
// The properties from the packed fields; fixed and kept bytes are not read.
void qrn120e_block_unpack(const uint8_t block[QRN120E_BLOCK_SIZE], tk_object_t* props);

// ------------------------------------------------------------ family state
// The family's codec buffers, owned by the family table and guarded by the
// record's lock.
struct qrn120e_state_t : family_codec_t {
  uint8_t qrn120e_block[QRN120E_BLOCK_SIZE] = {};
  // The write frame of the last rebuild and its two forms.
  uint8_t code_frame[QRN120E_WRITE_FRAME_SIZE] = {};
  std::string hex_text;
  std::string list_text;
};
family_codec_t* qrn120e_state_make();
qrn120e_state_t& qrn120e_state();

// Packs the properties into the state's block, then its write frame and
// both forms.
void qrn120e_state_rebuild(tk_object_t* props, qrn120e_state_t& state);
// The form code_mode chooses (0 hexadecimal, other list) of the last rebuild.
const std::string& qrn120e_state_text(const qrn120e_state_t& state, int32_t code_mode);

// ------------------------------------------------------------ record operations
// Each works on the family's record `dev` and takes its lock (re-entrant).
// RET_BAD_PARAMS without a record.
ret_t qrn120e_pack(dev_info_t* dev);
ret_t qrn120e_unpack(dev_info_t* dev);
// Pack, the write frame and both forms; no widgets, so a worker may call it.
ret_t qrn120e_rebuild(dev_info_t* dev);
// GUI thread (an idle step; ctx is the record): reads the
// code-mode widget and shows the form it chooses in "mledit".
ret_t qrn120e_render_show_step(void* ctx);
// Rebuild and show, on the GUI thread.
ret_t qrn120e_render(dev_info_t* dev);
// The defaults again, under the lock; the caller renders.
ret_t qrn120e_restore_defaults(dev_info_t* dev);
