// The module's side of the floating-point conditions (fp_exception_hook.h):
// their reports go to the host's floating-point hook, which writes one note
// per kind per step; the masked BLAS calls report what they raised the same
// way; and workers round as the thread whose work they share.
#pragma once

#include "fp_exception_hook.h"

// Sends the numeric library's reports to the host's hook; called once the
// module holds the host's service vector.
void report_fp_exceptions_to_host();

// Runs a BLAS call with the sticky flags cleared, then reports at most one
// condition it raised, the first of overflow, division by zero and invalid
// operation, and puts back the flags that stood before the call.
class MaskedBlasCall {
 public:
  MaskedBlasCall();
  ~MaskedBlasCall();
  MaskedBlasCall(const MaskedBlasCall&) = delete;
  MaskedBlasCall& operator=(const MaskedBlasCall&) = delete;

 private:
  int saved_flags_;
};

// The check of one short update inside a pass that holds a watch of its
// own over all its work (a MaskedBlasCall, or a worker's BorrowedFpControl,
// which put back at the pass's end the flags that stood before it). It
// reports at its end the first of overflow, division by zero and invalid
// operation that the update raised and leaves those three flags as they
// stood before the update, as a MaskedBlasCall around the update would:
// the conditions are reported call by call exactly as before. While none
// of the three stands it only reads the flags, which costs far less than
// saving, clearing and restoring them around every short update of a hot
// loop; the other flags the update raised stay until the pass's watch puts
// them back. When one stands, it saves and restores as a MaskedBlasCall.
class PassUpdateCheck {
 public:
  PassUpdateCheck();
  ~PassUpdateCheck();
  PassUpdateCheck(const PassUpdateCheck&) = delete;
  PassUpdateCheck& operator=(const PassUpdateCheck&) = delete;

 private:
  int standing_flags_;
};

// A worker thread that computes a share of another thread's work rounds
// as that thread does and hands back the conditions its share raised:
// fp_control() is the calling thread's control (rounding and flushing
// modes, masks) without its flags; BorrowedFpControl runs the worker's
// share under that control with the flags clear, keeps what the share
// raised in raised() and puts the worker's own control back at its end;
// raise_fp_flags sets such flags on the calling thread, whose watch then
// reports them as its own.
unsigned fp_control();
class BorrowedFpControl {
 public:
  explicit BorrowedFpControl(unsigned control);
  ~BorrowedFpControl();
  BorrowedFpControl(const BorrowedFpControl&) = delete;
  BorrowedFpControl& operator=(const BorrowedFpControl&) = delete;
  int raised() const;

 private:
  unsigned saved_control_;
  int saved_flags_;
};
void raise_fp_flags(int flags);
