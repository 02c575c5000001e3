// QRN260F family: the register image, its frames and checks, the code texts,
// and the record operations bound to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/checks.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/prop_defaults.h"
#include "toolkit/tk_core.h"

constexpr size_t QRN260F_REG_COUNT = 34;    // registers 0..33, sent to the module
constexpr size_t QRN260F_IMAGE_WORDS = 35;  // the registers and the version word
constexpr size_t QRN260F_VERSION_WORD = 34;
constexpr size_t QRN260F_WRITE_FRAME_SIZE = 11;
constexpr size_t QRN260F_ACK_SIZE = 7;
constexpr size_t QRN260F_READ_REQUEST_SIZE = 6;
constexpr size_t QRN260F_READ_REPLY_SIZE = 146;
constexpr uint8_t QRN260F_LEAD_UART = 0xAA;
constexpr uint8_t QRN260F_LEAD_SPI = 0xAC;
constexpr uint8_t QRN260F_CMD_WRITE = 0x02;
constexpr uint8_t QRN260F_CMD_READ_ALL = 0x05;
constexpr uint8_t QRN260F_ACK_OK = 0x80;

typedef uint8_t qrn260f_frame_t[QRN260F_WRITE_FRAME_SIZE];

// Creation defaults of the record, in creation order ("version" last).
extern const prop_default_t QRN260F_DEFAULTS[];
extern const size_t QRN260F_DEFAULT_COUNT;
// Restore-defaults leaves the version read from the module alone.
ret_t qrn260f_write_defaults(tk_object_t* props, bool with_version);

// ------------------------------------------------------------ pure codecs
// 0 selects the UART lead byte, anything else the SPI one.
uint8_t qrn260f_lead(uint8_t code_mode_choice);
// Words 0..34 from the properties (absent keys take their fall-backs).
void qrn260f_regs_pack(tk_object_t* props, uint32_t regs[QRN260F_IMAGE_WORDS]);
// The properties from words 0..34; bits no field covers are dropped.
void qrn260f_regs_unpack(const uint32_t regs[QRN260F_IMAGE_WORDS], tk_object_t* props);

void qrn260f_frame_write(uint8_t lead, uint8_t reg, uint32_t value, uint8_t out[QRN260F_WRITE_FRAME_SIZE]);
void qrn260f_frame_read_all(uint8_t lead, uint8_t out[QRN260F_READ_REQUEST_SIZE]);
// CRC, then length / command / 0xFF, then the status byte; byte 0 is ignored.
frame_check_t qrn260f_ack_check(const uint8_t in[QRN260F_ACK_SIZE]);
// CRC first, then the header (0x8E 0x05 0xFF); byte 0 is ignored.
frame_check_t qrn260f_read_reply_check(const uint8_t in[QRN260F_READ_REPLY_SIZE]);
// The 35 little-endian words of a read-all reply (check it first).
void qrn260f_read_reply_image(const uint8_t in[QRN260F_READ_REPLY_SIZE], uint32_t regs[QRN260F_IMAGE_WORDS]);

void qrn260f_frames_build(const uint32_t regs[QRN260F_IMAGE_WORDS], uint8_t lead,
                          qrn260f_frame_t frames[QRN260F_REG_COUNT]);
// "寄存器 %02X 的配置指令: " and the frame's 22 hexadecimal digits, "\n".
std::string qrn260f_code_line(uint8_t reg, const uint8_t frame[QRN260F_WRITE_FRAME_SIZE]);
std::string qrn260f_code_text(const qrn260f_frame_t frames[QRN260F_REG_COUNT]);
// "V%d.%d.%d %d年%d月" from the version word.
std::string qrn260f_version_text(uint32_t version);

// ------------------------------------------------------------ family state
// The family's codec buffers, owned by the family table and guarded by the
// record's lock: the register image, both frame sets and their code texts.
struct qrn260f_state_t : family_codec_t {
  uint32_t qrn260f_regs[QRN260F_IMAGE_WORDS] = {};
  qrn260f_frame_t uart_frames[QRN260F_REG_COUNT] = {};
  qrn260f_frame_t spi_frames[QRN260F_REG_COUNT] = {};
  std::string uart_text;
  std::string spi_text;
};
family_codec_t* qrn260f_state_make();
qrn260f_state_t& qrn260f_state();

// Packs the properties into the state's image, then both frame sets and
// both texts.
void qrn260f_state_rebuild(tk_object_t* props, qrn260f_state_t& state);
// The frame set and the text the code-mode choice selects.
const qrn260f_frame_t* qrn260f_frames_for(const qrn260f_state_t& state, uint8_t code_mode_choice);
const std::string& qrn260f_text_for(const qrn260f_state_t& state, uint8_t code_mode_choice);

// ------------------------------------------------------------ record operations
// Each works on the family's record `dev` and takes its lock (re-entrant).
// RET_BAD_PARAMS without a record.
ret_t qrn260f_pack(dev_info_t* dev);
ret_t qrn260f_unpack(dev_info_t* dev);
// Pack, both frame sets and both texts; no widgets, so a worker may call it.
ret_t qrn260f_rebuild(dev_info_t* dev);
// GUI thread (an idle step; ctx is the record): the code-mode
// widget into code_mode_choice, the chosen text into "mledit".
ret_t qrn260f_render_show_step(void* ctx);
// Rebuild and show, on the GUI thread.
ret_t qrn260f_render(dev_info_t* dev);
// The defaults again, but "version", under the lock; the caller renders.
ret_t qrn260f_restore_defaults(dev_info_t* dev);
