// QRN151E / QRN150E family: its mixed-type keys packed into the shared
// 60-byte block, the word and byte texts, the grouped code forms, and the
// operations on the family's state (family_holders(FAMILY_QRN151E), qrn151e_state()).
// Frames and reply checks are the shared ones (block_frames/block_frames.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/tk_core.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/prop_defaults.h"
#include "block_frames/block_frames.h"

struct event_t;

constexpr size_t QRN151E_BLOCK_SIZE = QRN120E_BLOCK_SIZE;
constexpr size_t QRN151E_FRAME_SIZE = QRN120E_WRITE_FRAME_SIZE;

// Creation defaults of the property object, in creation order.
extern const prop_default_t QRN151E_DEFAULTS[];
extern const size_t QRN151E_DEFAULT_COUNT;
ret_t qrn151e_write_defaults(tk_object_t* props);

// ------------------------------------------------------------ pure codecs
// Word text "XX XX XX XX": the pairs at characters 0-1, 3-4, 6-7 and 9-10,
// each read as hexadecimal up to its first non-digit; a pair that starts
// with a non-digit, or lies beyond the text, gives 0. nullptr is empty.
void qrn151e_word_text_parse(const char* text, uint8_t out[4]);
// Byte text: its first two characters, read the same way.
uint8_t qrn151e_byte_text_parse(const char* text);

// Field setters on a block (offsets must leave room for the field).
void qrn151e_set_word_text(uint8_t block[QRN151E_BLOCK_SIZE], size_t offset, const char* text);
void qrn151e_set_byte_text(uint8_t block[QRN151E_BLOCK_SIZE], size_t offset, const char* text);
void qrn151e_set_byte(uint8_t block[QRN151E_BLOCK_SIZE], size_t offset, uint32_t value);  // low 8 bits

// The whole block from the properties (absent keys take their fall-backs;
// an absent text is empty).
void qrn151e_block_pack(tk_object_t* props, uint8_t block[QRN151E_BLOCK_SIZE]);
// A block read from the module brought in line with the properties: each
// field a key fills takes the key's value, but a switch byte whose truth the
// key already says (a module's 2 for "on") stays, and so do the bytes no key
// fills (1 to 3, 6, 7, 22 to 25, 58, 59). A block that agrees with its
// properties, as one just unpacked, comes out unchanged.
void qrn151e_block_update(tk_object_t* props, uint8_t block[QRN151E_BLOCK_SIZE]);
// The properties from a block read from the module; texts in lower case.
void qrn151e_block_unpack(const uint8_t block[QRN151E_BLOCK_SIZE], tk_object_t* props);

// The forms shown after restoring the defaults: groups of 4, 10 x 6 and 1 bytes.
std::string qrn151e_grouped_hex_form(const uint8_t frame[QRN151E_FRAME_SIZE]);
std::string qrn151e_grouped_list_form(const uint8_t frame[QRN151E_FRAME_SIZE]);

// ------------------------------------------------------------ family state
// The family's codec buffers, owned by the family table and guarded by
// family_holders(FAMILY_QRN151E).lock.
struct qrn151e_state_t : family_codec_t {
  uint8_t qrn151e_block[QRN151E_BLOCK_SIZE] = {};
  uint8_t qrn151e_code_mode = 0;  // 0 hexadecimal form, other list form
  // Whether the block holds a module's block (the last accepted read, and
  // the pages' changes since): the code view then updates it rather than
  // packing it whole. Cleared by a whole pack and by restoring the defaults.
  bool block_from_module = false;
};
family_codec_t* qrn151e_state_make();
qrn151e_state_t& qrn151e_state();

// An accepted read's block into the state, kept as read.
void qrn151e_block_take(qrn151e_state_t& state, const uint8_t block[QRN151E_BLOCK_SIZE]);
// The write frame of the state's block as it is (no pack).
void qrn151e_frame_write(const qrn151e_state_t& state, uint8_t out[QRN151E_FRAME_SIZE]);
// The properties into the state's block: whole, or, while it holds a
// module's block and `whole` is false, as qrn151e_block_update.
void qrn151e_state_pack(tk_object_t* props, qrn151e_state_t& state, bool whole);
// The code text of the block's frame in the form the code mode chooses,
// plain or grouped.
std::string qrn151e_state_text(const qrn151e_state_t& state, bool grouped_form);

// These take family_holders(FAMILY_QRN151E).lock (re-entrant). A missing widget leaves its step
// undone; nothing is printed.
void qrn151e_pack();
void qrn151e_unpack();
// Click handler of "code_mode" and the pages' render: the widget into the
// state's qrn151e_code_mode, the block's frame (no pack) into "mledit". Both
// arguments are unused. GUI thread.
ret_t qrn151e_render(void* home, event_t* e);
// The code view: pack (update a module's block), the form the state's
// qrn151e_code_mode chooses into "mledit". GUI thread.
ret_t qrn151e_show_code(widget_t* home);
// Restore-defaults' code view: pack, the grouped form. GUI thread.
ret_t qrn151e_show_code_grouped(widget_t* home);
// Idle step queued by the read worker: the block's frame (no pack) in the
// chosen form into "mledit". ctx is unused.
ret_t qrn151e_code_show_step(void* ctx);
// The defaults again, under the lock; the caller shows the grouped code.
ret_t qrn151e_restore_defaults();
