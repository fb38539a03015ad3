// The text records of the language catalogue: the common texts and one record per dialog.
// Every field is named after its key in language.json and the key tables are generated
// from the field names, so a field can never be loaded from another key.
#pragma once

#include <array>
#include <string>

namespace zotp {

// One entry of a key table: the language key and the field that receives its text.
template <class Group>
struct TextField {
    // Comes from the stringized macro argument, so it points to a string literal that lives as
    // long as the program; nobody frees it or needs to copy it.
    const char* key;
    // A pointer to member names a field of the record type, not of one object. A loader applies it
    // to the record it is filling, as in record.*field = text, so one constant table serves every
    // instance. Its type admits only std::u16string fields of Group itself.
    std::u16string Group::*field;
};

// Writes the name once and uses it twice: ZOTP_TEXT_FIELD(SetPinTexts, pin) becomes
// TextField<SetPinTexts>{"pin", &SetPinTexts::pin}. A name that is not a field of the record
// therefore fails to compile instead of becoming a key nobody finds. The reverse also holds:
// renaming a field silently changes the key that is looked up, so the catalogue has to change with
// it. The macro is undefined again at the end of the header, so the files that include it do not
// see it.
#define ZOTP_TEXT_FIELD(Group, name) \
    TextField<Group> {               \
#name, &Group::name          \
    }

// Texts that several dialogs share, loaded with the language itself (GetShowList).
struct CommonTexts {
    // Like the fields of all these records, this one starts as an empty string and has a text only
    // after a load, so a reader that comes too early gets an empty text, not an error.
    std::u16string tips_title;
    std::u16string err_pinCheck;
    std::u16string err_pinVerify;
    std::u16string err_pinEqual;
    std::u16string err_pinModify;
    std::u16string err_netConnect;
    // The spelling is part of the key. Correcting it here alone would ask the catalogue for a key
    // it does not have under that name.
    std::u16string err_netPrase;
    std::u16string alert_reReg1;
    std::u16string alert_reReg2;
    std::u16string copydata_success;
    std::u16string copydata_fail;
    std::u16string syncutc_success;
    std::u16string syncutc_fail;
    std::u16string msg_btnYes;
    std::u16string msg_btnNo;
    std::u16string msg_Caption;
    std::u16string tray_title;
    std::u16string tray_welcome;
    std::u16string tray_welcomeClick;  // on trays where one click opens (status notifiers)
    std::u16string update_check;
    std::u16string start_check;
    std::u16string update_package;  // a newer version, installed by the package manager
    std::u16string update_off;      // the administrator turned updates off
    // The unlock's failures of the stronger kinds of key protection.
    std::u16string err_keyUnknown;
    std::u16string err_tpmGone;
    std::u16string err_tpmLockout;  // "%1": minutes
    std::u16string err_tpmLockoutReset;
    std::u16string err_tpmDenied;
    std::u16string err_tpmNone;
    std::u16string alert_tpmGone;
    std::u16string alert_tpmDenied;
    std::u16string copydata_ended;  // the copied code is from the minute just ended
    std::u16string tray_copyCode;   // the tray menu's first item while unlocked
    std::u16string err_pinStore;    // the set-PIN dialog could not write the sealed key
};

// The size is written by hand and has to grow with the record. One entry too many does not
// compile, but one too few does: the last element is then zero-initialised, with a null key and a
// null member pointer, which a loop over the table would run into. A field added to the record
// without an entry here also compiles and simply stays empty. The order need not match the record,
// since each entry carries its own field pointer; tray_welcomeClick, for example, comes after
// start_check here. Being inline, the table is one object shared by all files that include this
// header.
inline const std::array<TextField<CommonTexts>, 34> kCommonTextKeys = {
    ZOTP_TEXT_FIELD(CommonTexts, tips_title),
    ZOTP_TEXT_FIELD(CommonTexts, err_pinCheck),
    ZOTP_TEXT_FIELD(CommonTexts, err_pinVerify),
    ZOTP_TEXT_FIELD(CommonTexts, err_pinEqual),
    ZOTP_TEXT_FIELD(CommonTexts, err_pinModify),
    ZOTP_TEXT_FIELD(CommonTexts, err_netConnect),
    ZOTP_TEXT_FIELD(CommonTexts, err_netPrase),
    ZOTP_TEXT_FIELD(CommonTexts, alert_reReg1),
    ZOTP_TEXT_FIELD(CommonTexts, alert_reReg2),
    ZOTP_TEXT_FIELD(CommonTexts, copydata_success),
    ZOTP_TEXT_FIELD(CommonTexts, copydata_fail),
    ZOTP_TEXT_FIELD(CommonTexts, syncutc_success),
    ZOTP_TEXT_FIELD(CommonTexts, syncutc_fail),
    ZOTP_TEXT_FIELD(CommonTexts, msg_btnYes),
    ZOTP_TEXT_FIELD(CommonTexts, msg_btnNo),
    ZOTP_TEXT_FIELD(CommonTexts, msg_Caption),
    ZOTP_TEXT_FIELD(CommonTexts, tray_title),
    ZOTP_TEXT_FIELD(CommonTexts, tray_welcome),
    ZOTP_TEXT_FIELD(CommonTexts, update_check),
    ZOTP_TEXT_FIELD(CommonTexts, start_check),
    ZOTP_TEXT_FIELD(CommonTexts, tray_welcomeClick),
    ZOTP_TEXT_FIELD(CommonTexts, update_package),
    ZOTP_TEXT_FIELD(CommonTexts, update_off),
    ZOTP_TEXT_FIELD(CommonTexts, err_keyUnknown),
    ZOTP_TEXT_FIELD(CommonTexts, err_tpmGone),
    ZOTP_TEXT_FIELD(CommonTexts, err_tpmLockout),
    ZOTP_TEXT_FIELD(CommonTexts, err_tpmLockoutReset),
    ZOTP_TEXT_FIELD(CommonTexts, err_tpmDenied),
    ZOTP_TEXT_FIELD(CommonTexts, err_tpmNone),
    ZOTP_TEXT_FIELD(CommonTexts, alert_tpmGone),
    ZOTP_TEXT_FIELD(CommonTexts, alert_tpmDenied),
    ZOTP_TEXT_FIELD(CommonTexts, copydata_ended),
    ZOTP_TEXT_FIELD(CommonTexts, tray_copyCode),
    ZOTP_TEXT_FIELD(CommonTexts, err_pinStore),
};

// Set-PIN dialog.
struct SetPinTexts {
    // This key is also a field of LoginTexts. Each record holds its own copy of the text, so both
    // dialogs have to be reloaded after a change of language; refilling one leaves the other in
    // the old language.
    std::u16string pin;
    std::u16string set_pinConfirm;
    std::u16string set_pinFPrompt;
    std::u16string set_pinSPrompt;
    std::u16string set_pinTips;
    // The same key appears in RegTexts, LoginTexts and ModifyPinTexts, so one entry in the
    // catalogue words this text for four dialogs. A change to it there shows in all of them.
    std::u16string btnClear;
    std::u16string set_btnSet;
    std::u16string set_pinStatus;
    std::u16string set_pinStaticTips;
};

// Five of the nine keys recur in other tables: pin, set_pinFPrompt, set_pinTips and btnClear in
// the unlock dialog's, and set_pinConfirm, set_pinTips and btnClear in the change-PIN dialog's.
// Code that joins the tables into one list of keys therefore meets duplicates and has to drop them
// if it wants each key once.
inline const std::array<TextField<SetPinTexts>, 9> kSetPinTextKeys = {
    ZOTP_TEXT_FIELD(SetPinTexts, pin),
    ZOTP_TEXT_FIELD(SetPinTexts, set_pinConfirm),
    ZOTP_TEXT_FIELD(SetPinTexts, set_pinFPrompt),
    ZOTP_TEXT_FIELD(SetPinTexts, set_pinSPrompt),
    ZOTP_TEXT_FIELD(SetPinTexts, set_pinTips),
    ZOTP_TEXT_FIELD(SetPinTexts, btnClear),
    ZOTP_TEXT_FIELD(SetPinTexts, set_btnSet),
    ZOTP_TEXT_FIELD(SetPinTexts, set_pinStatus),
    ZOTP_TEXT_FIELD(SetPinTexts, set_pinStaticTips),
};

// Registration dialog.
struct RegTexts {
    std::u16string itcode;
    std::u16string reg_password;
    std::u16string reg_employid;
    std::u16string reg_captcha;
    std::u16string reg_noEmployid;
    std::u16string btnClear;
    std::u16string reg_btnReg;
    std::u16string reg_regStatus;
    std::u16string reg_itcodeTips;
    std::u16string reg_passwordTips;
    std::u16string reg_employidTips;
    std::u16string reg_captchaTips;
    std::u16string err_reg_input_captcha1;
};

// The element type ties the table to its record: an entry made for another record, even for the
// btnClear they share, has a different type and does not compile here. The count of 13 follows the
// rule given at kCommonTextKeys.
inline const std::array<TextField<RegTexts>, 13> kRegTextKeys = {
    ZOTP_TEXT_FIELD(RegTexts, itcode),
    ZOTP_TEXT_FIELD(RegTexts, reg_password),
    ZOTP_TEXT_FIELD(RegTexts, reg_employid),
    ZOTP_TEXT_FIELD(RegTexts, reg_captcha),
    ZOTP_TEXT_FIELD(RegTexts, reg_noEmployid),
    ZOTP_TEXT_FIELD(RegTexts, btnClear),
    ZOTP_TEXT_FIELD(RegTexts, reg_btnReg),
    ZOTP_TEXT_FIELD(RegTexts, reg_regStatus),
    ZOTP_TEXT_FIELD(RegTexts, reg_itcodeTips),
    ZOTP_TEXT_FIELD(RegTexts, reg_passwordTips),
    ZOTP_TEXT_FIELD(RegTexts, reg_employidTips),
    ZOTP_TEXT_FIELD(RegTexts, reg_captchaTips),
    ZOTP_TEXT_FIELD(RegTexts, err_reg_input_captcha1),
};

// Pop-up for users without an employee number.
struct NoEmIdTexts {
    std::u16string reg_noEmid_warn;
    std::u16string reg_noEmid_title;
};

// Even two texts go through a table, so that this group can be loaded and its keys listed in the
// same way as the larger ones.
inline const std::array<TextField<NoEmIdTexts>, 2> kNoEmIdTextKeys = {
    ZOTP_TEXT_FIELD(NoEmIdTexts, reg_noEmid_warn),
    ZOTP_TEXT_FIELD(NoEmIdTexts, reg_noEmid_title),
};

// Language dialog.
struct TrayConfigTexts {
    // The key is spelled this way, and the field has to follow it letter by letter, because the
    // lookup name is made from the field name.
    std::u16string cfg_lanChoise;
    std::u16string cfg_lanChangeTips;
    std::u16string cfg_lanSelected;
    std::u16string cfg_lanCanSel;
    std::u16string cfg_lanChangeWarn;
    std::u16string cfg_lanChangedTips;
};

// Only fields listed here can be filled through the table, so a seventh text needs three edits:
// the field, its entry and the size.
inline const std::array<TextField<TrayConfigTexts>, 6> kTrayConfigTextKeys = {
    ZOTP_TEXT_FIELD(TrayConfigTexts, cfg_lanChoise),
    ZOTP_TEXT_FIELD(TrayConfigTexts, cfg_lanChangeTips),
    ZOTP_TEXT_FIELD(TrayConfigTexts, cfg_lanSelected),
    ZOTP_TEXT_FIELD(TrayConfigTexts, cfg_lanCanSel),
    ZOTP_TEXT_FIELD(TrayConfigTexts, cfg_lanChangeWarn),
    ZOTP_TEXT_FIELD(TrayConfigTexts, cfg_lanChangedTips),
};

// Main tabbed window with the password and account pages.
struct MainTabTexts {
    std::u16string tab_otp;
    std::u16string tab_info;
    std::u16string tab_loginOut;
    std::u16string tab_otpCopy;
    std::u16string tab_keyValue;
    std::u16string tab_itCode;
    std::u16string tab_getInfo;
    std::u16string tab_syncTime;
    std::u16string tab_helpPage;
    std::u16string tab_otp_des;
    // The OTP page's warning about a clock far from the server's ("%1": the amount) and
    // the unit words of that amount.
    std::u16string tab_clockFast;
    // Fast and slow are two whole sentences rather than one with a swapped word, so each language
    // can word them freely; only the amount is put in at "%1".
    std::u16string tab_clockSlow;
    std::u16string tab_clockDay;
    std::u16string tab_clockHour;
    std::u16string tab_clockMinute;
    std::u16string tab_clockSecond;
};

// Two entries stand on each line, so the 16 elements are eight lines of two. Count entries, not
// lines, when changing the size. The six clock texts come last, in the order of the record.
inline const std::array<TextField<MainTabTexts>, 16> kMainTabTextKeys = {
    ZOTP_TEXT_FIELD(MainTabTexts, tab_otp),         ZOTP_TEXT_FIELD(MainTabTexts, tab_info),
    ZOTP_TEXT_FIELD(MainTabTexts, tab_loginOut),    ZOTP_TEXT_FIELD(MainTabTexts, tab_otpCopy),
    ZOTP_TEXT_FIELD(MainTabTexts, tab_keyValue),    ZOTP_TEXT_FIELD(MainTabTexts, tab_itCode),
    ZOTP_TEXT_FIELD(MainTabTexts, tab_getInfo),     ZOTP_TEXT_FIELD(MainTabTexts, tab_syncTime),
    ZOTP_TEXT_FIELD(MainTabTexts, tab_helpPage),    ZOTP_TEXT_FIELD(MainTabTexts, tab_otp_des),
    ZOTP_TEXT_FIELD(MainTabTexts, tab_clockFast),   ZOTP_TEXT_FIELD(MainTabTexts, tab_clockSlow),
    ZOTP_TEXT_FIELD(MainTabTexts, tab_clockDay),    ZOTP_TEXT_FIELD(MainTabTexts, tab_clockHour),
    ZOTP_TEXT_FIELD(MainTabTexts, tab_clockMinute), ZOTP_TEXT_FIELD(MainTabTexts, tab_clockSecond),
};

// Unlock dialog.
struct LoginTexts {
    std::u16string pin;
    std::u16string set_pinFPrompt;
    std::u16string set_pinTips;
    std::u16string btnClear;
    std::u16string login_btnLogin;
    std::u16string login_btnReset;
    std::u16string login_btnReReg;
    std::u16string login_status;
    std::u16string login_warn;
};

// Four of the nine entries (pin, set_pinFPrompt, set_pinTips, btnClear) repeat keys of the set-PIN
// table but point into LoginTexts, so the two dialogs read the same wording into separate fields.
inline const std::array<TextField<LoginTexts>, 9> kLoginTextKeys = {
    ZOTP_TEXT_FIELD(LoginTexts, pin),
    ZOTP_TEXT_FIELD(LoginTexts, set_pinFPrompt),
    ZOTP_TEXT_FIELD(LoginTexts, set_pinTips),
    ZOTP_TEXT_FIELD(LoginTexts, btnClear),
    ZOTP_TEXT_FIELD(LoginTexts, login_btnLogin),
    ZOTP_TEXT_FIELD(LoginTexts, login_btnReset),
    ZOTP_TEXT_FIELD(LoginTexts, login_btnReReg),
    ZOTP_TEXT_FIELD(LoginTexts, login_status),
    ZOTP_TEXT_FIELD(LoginTexts, login_warn),
};

// Change-PIN dialog.
struct ModifyPinTexts {
    std::u16string modify_oldPin;
    std::u16string modify_oldPinFPrompt;
    std::u16string modify_oldPinTips;
    std::u16string modify_newPin;
    std::u16string modify_newPinFPrompt;
    // This key and set_pinConfirm below are borrowed from the set-PIN dialog, so the two dialogs
    // word these texts alike. Giving this dialog its own wording takes a new key, and with it a
    // new field and entry.
    std::u16string set_pinTips;
    std::u16string set_pinConfirm;
    std::u16string modify_newPinSPrompt;
    std::u16string btnClear;
    std::u16string modify_btnModify;
    std::u16string modify_btnBack;
    std::u16string modify_pinStatus;
};

// The count of 12 includes the three keys shared with the set-PIN table: set_pinTips,
// set_pinConfirm and btnClear.
inline const std::array<TextField<ModifyPinTexts>, 12> kModifyPinTextKeys = {
    ZOTP_TEXT_FIELD(ModifyPinTexts, modify_oldPin),
    ZOTP_TEXT_FIELD(ModifyPinTexts, modify_oldPinFPrompt),
    ZOTP_TEXT_FIELD(ModifyPinTexts, modify_oldPinTips),
    ZOTP_TEXT_FIELD(ModifyPinTexts, modify_newPin),
    ZOTP_TEXT_FIELD(ModifyPinTexts, modify_newPinFPrompt),
    ZOTP_TEXT_FIELD(ModifyPinTexts, set_pinTips),
    ZOTP_TEXT_FIELD(ModifyPinTexts, set_pinConfirm),
    ZOTP_TEXT_FIELD(ModifyPinTexts, modify_newPinSPrompt),
    ZOTP_TEXT_FIELD(ModifyPinTexts, btnClear),
    ZOTP_TEXT_FIELD(ModifyPinTexts, modify_btnModify),
    ZOTP_TEXT_FIELD(ModifyPinTexts, modify_btnBack),
    ZOTP_TEXT_FIELD(ModifyPinTexts, modify_pinStatus),
};

// Upgrade dialog: status texts of the steps, gauge labels, the hint and the check results.
struct UpgradeTexts {
    // The numbered texts are separate fields, not an array, because the key is made from the field
    // name: update1 is looked up as "update1". Code that wants a text by step number has to map
    // the number to the field itself.
    std::u16string update1;
    std::u16string update2;
    std::u16string update3;
    std::u16string update4;
    std::u16string update5;
    std::u16string update6;
    std::u16string update7;
    std::u16string update8;
    std::u16string update9;
    std::u16string update_installFail;
    std::u16string update_guage1;
    std::u16string update_guage2;
    std::u16string update_guage3;
    std::u16string update_guage4;
    std::u16string update_guage5;
    std::u16string update_guage6;
    std::u16string update_guage7;
    std::u16string update_guage8;
    std::u16string update_guage9;
    std::u16string update_tips;
    std::u16string update_restart1;
    std::u16string update_restart2;
    std::u16string update_check1;
    std::u16string update_check2;
};

// The entry for update_installFail stands last although its field follows update9 in the record;
// this is harmless, as key and field are paired inside the entry. With it the count is 24: nine
// status texts, nine gauge labels and six others.
inline const std::array<TextField<UpgradeTexts>, 24> kUpgradeTextKeys = {
    ZOTP_TEXT_FIELD(UpgradeTexts, update1),
    ZOTP_TEXT_FIELD(UpgradeTexts, update2),
    ZOTP_TEXT_FIELD(UpgradeTexts, update3),
    ZOTP_TEXT_FIELD(UpgradeTexts, update4),
    ZOTP_TEXT_FIELD(UpgradeTexts, update5),
    ZOTP_TEXT_FIELD(UpgradeTexts, update6),
    ZOTP_TEXT_FIELD(UpgradeTexts, update7),
    ZOTP_TEXT_FIELD(UpgradeTexts, update8),
    ZOTP_TEXT_FIELD(UpgradeTexts, update9),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_guage1),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_guage2),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_guage3),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_guage4),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_guage5),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_guage6),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_guage7),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_guage8),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_guage9),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_tips),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_restart1),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_restart2),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_check1),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_check2),
    ZOTP_TEXT_FIELD(UpgradeTexts, update_installFail),
};

#undef ZOTP_TEXT_FIELD

}  // namespace zotp
