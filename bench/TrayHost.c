/* A small system tray for the benchmark's X server: owns the tray selection, announces
 * itself, takes in every icon that asks to dock and writes one line per docked icon
 * ("dock <window>") to standard output, after a first line "ready". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

/* Blocks for the server's reply, one round trip per name. The 0 lets the server create an atom
   that does not exist yet; without a reply the result is XCB_ATOM_NONE. */
static xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

int main(void) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(NULL, &screenNumber);
    /* xcb_connect returns an object even when it fails, so the error has to be asked for. */
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "tray host: no X server\n");
        return 1;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    /* Steps to the screen the display name chose: none for screen 0, one for screen 1. */
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    xcb_screen_t* screen = it.data;
    char selectionName[64];
    snprintf(selectionName, sizeof(selectionName), "_NET_SYSTEM_TRAY_S%d", screenNumber);
    const xcb_atom_t selection = Atom(c, selectionName);
    const xcb_atom_t manager = Atom(c, "MANAGER");
    const xcb_atom_t opcode = Atom(c, "_NET_SYSTEM_TRAY_OPCODE");

    const xcb_window_t tray = xcb_generate_id(c);
    /* The values must follow the order of the mask bits: back pixel, then event mask. */
    const uint32_t values[] = {screen->black_pixel,
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 200, 32, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, tray);
    /* Ownership comes before the announcement, so a client that hears it and looks up the owner
       finds this window. */
    xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);

    xcb_client_message_event_t announce;
    memset(&announce, 0, sizeof(announce));
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = tray;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, (const char*)&announce);
    xcb_flush(c);
    /* Flushed at once, because output to a pipe is buffered and a reader waiting for this line
       would get nothing. */
    printf("ready\n");
    fflush(stdout);

    int x = 0;
    xcb_generic_event_t* event;
    /* NULL means the connection is gone, so the host ends with its X server. */
    while ((event = xcb_wait_for_event(c)) != NULL) {
        /* The top bit marks events sent by another client, as dock requests are: 161 & 0x7f = 33,
           the client message type. */
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const xcb_client_message_event_t* m = (const xcb_client_message_event_t*)event;
            /* SYSTEM_TRAY_REQUEST_DOCK is opcode 0; the icon window is the third word. */
            if (m->type == opcode && m->data.data32[1] == 0) {
                const xcb_window_t icon = m->data.data32[2];
                /* Reparented before it is mapped, so the icon appears inside the tray; the third
                   one lands at x = 64. */
                xcb_reparent_window(c, icon, tray, (int16_t)x, 0);
                xcb_map_window(c, icon);
                xcb_flush(c);
                x += 32;
                printf("dock %u\n", icon);
                fflush(stdout);
            }
        }
        /* xcb hands over each event as allocated memory that the caller must free. */
        free(event);
    }
    return 0;
}
