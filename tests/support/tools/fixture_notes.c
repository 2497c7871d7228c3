/* Fixture Notes: a small GTK 3 application for the tests that drive a real desktop. A
 * text entry, a Save button that reports the entry's text in a status label, a checkbox,
 * a File menu that opens a second window or quits, a large label for text recognition,
 * and Ctrl+S as a keyboard way to save. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

typedef struct {
  GtkWidget *entry;
  GtkWidget *status;
} Notes;

static void name_accessible(GtkWidget *widget, const char *id, const char *name) {
  AtkObject *accessible = gtk_widget_get_accessible(widget);
  atk_object_set_accessible_id(accessible, id);
  if (name) atk_object_set_name(accessible, name);
}

static void save(Notes *notes, const char *how) {
  char text[512];
  g_snprintf(text, sizeof text, "Saved %s: %s", how, gtk_entry_get_text(GTK_ENTRY(notes->entry)));
  gtk_label_set_text(GTK_LABEL(notes->status), text);
}

static void on_save(GtkButton *button, gpointer data) {
  (void)button;
  save(data, "by button");
}

static gboolean on_key(GtkWidget *widget, GdkEventKey *event, gpointer data) {
  (void)widget;
  if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_s || event->keyval == GDK_KEY_S)) {
    save(data, "by keyboard");
    return TRUE;
  }
  return FALSE;
}

static void on_second_window(GtkMenuItem *item, gpointer data) {
  (void)item;
  (void)data;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Fixture Notes - second");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 120);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("The second window"));
  gtk_widget_show_all(window);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  Notes notes;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Fixture Notes");
  /* FIXTURE_NOTES_SIZE ("1280x800") opens a larger window, as benchmarks of a full screen
   * of text need. */
  int width = 520, height = 360;
  const char *size = g_getenv("FIXTURE_NOTES_SIZE");
  if (size && sscanf(size, "%dx%d", &width, &height) != 2) width = 520, height = 360;
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkWidget *bar = gtk_menu_bar_new();
  GtkWidget *file = gtk_menu_item_new_with_label("File");
  GtkWidget *menu = gtk_menu_new();
  GtkWidget *second = gtk_menu_item_new_with_label("New window");
  GtkWidget *quit = gtk_menu_item_new_with_label("Quit");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), second);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
  g_signal_connect(second, "activate", G_CALLBACK(on_second_window), NULL);
  g_signal_connect_swapped(quit, "activate", G_CALLBACK(gtk_widget_destroy), window);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);

  notes.entry = gtk_entry_new();
  name_accessible(notes.entry, "body", "Note");
  gtk_box_pack_start(GTK_BOX(box), notes.entry, FALSE, FALSE, 4);

  GtkWidget *button = gtk_button_new_with_label("Save");
  name_accessible(button, "save", NULL);
  g_signal_connect(button, "clicked", G_CALLBACK(on_save), &notes);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 4);

  GtkWidget *pinned = gtk_check_button_new_with_label("Pinned");
  name_accessible(pinned, "pinned", NULL);
  gtk_box_pack_start(GTK_BOX(box), pinned, FALSE, FALSE, 4);

  notes.status = gtk_label_new("Not saved");
  name_accessible(notes.status, "status", NULL);
  gtk_box_pack_start(GTK_BOX(box), notes.status, FALSE, FALSE, 4);

  /* 24 points are 32 pixels at the 96 pixels an inch of the test display. */
  GtkWidget *big = gtk_label_new(NULL);
  gtk_label_set_markup(GTK_LABEL(big), "<span font_desc='DejaVu Sans 24'>Click Save now</span>");
  name_accessible(big, "hint", NULL);
  gtk_box_pack_start(GTK_BOX(box), big, FALSE, FALSE, 8);

  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), &notes);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
