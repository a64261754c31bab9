// SPDX-License-Identifier: GPL-3.0-or-later
// The simulate channel, on which the UI asks the host to type a character into the
// application that has the keyboard focus. Both sides speak it from these names.
//
//   "paste"                  {"isMac": bool, "char": text}  → null, once the text is typed
//   "accessibiliteAutorisee" (arguments ignored)            → bool, whether the process is trusted
//   "demanderAccessibilite"  (arguments ignored)            → bool, after asking for the trust
//
// Anything else, or a "paste" whose arguments are not of that form, gets the
// not-implemented reply.
#pragma once

namespace protocol::simulate_channel {

inline constexpr char kName[] = "tiko.keyboard/simulate";

inline constexpr char kPaste[] = "paste";
inline constexpr char kIsMac[] = "isMac";
inline constexpr char kChar[] = "char";

inline constexpr char kAccessibiliteAutorisee[] = "accessibiliteAutorisee";
inline constexpr char kDemanderAccessibilite[] = "demanderAccessibilite";

}  // namespace protocol::simulate_channel
