// SPDX-License-Identifier: GPL-3.0-or-later
// A Java Swing text field that the desktop tests type into, run as a single source file:
//
//     java swing_target.java
//
// It writes the lines kelvanu-target writes, flushed at once: "ready" once the field has
// the focus, "key:TEXT" for each text Swing inserts into it, "focus-out" and "focus-in"
// when the field loses the focus and gets it back.
import java.awt.event.FocusEvent;
import java.awt.event.FocusListener;
import javax.swing.JFrame;
import javax.swing.JTextField;
import javax.swing.SwingUtilities;
import javax.swing.event.DocumentEvent;
import javax.swing.event.DocumentListener;
import javax.swing.text.BadLocationException;

public class swing_target {
  private static boolean ready = false;

  private static void emit(String line) {
    System.out.println(line);
    System.out.flush();
  }

  public static void main(String[] args) {
    SwingUtilities.invokeLater(() -> {
      JFrame frame = new JFrame("kelvanu-swing-target");
      JTextField field = new JTextField(30);
      field.getDocument().addDocumentListener(new DocumentListener() {
        public void insertUpdate(DocumentEvent event) {
          try {
            emit("key:" + event.getDocument().getText(event.getOffset(), event.getLength()));
          } catch (BadLocationException e) {
            emit("key:");
          }
        }
        public void removeUpdate(DocumentEvent event) {}
        public void changedUpdate(DocumentEvent event) {}
      });
      field.addFocusListener(new FocusListener() {
        public void focusGained(FocusEvent event) {
          if (!ready) {
            ready = true;
            emit("ready");
          } else {
            emit("focus-in");
          }
        }
        public void focusLost(FocusEvent event) {
          if (ready) emit("focus-out");
        }
      });
      frame.add(field);
      frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
      frame.setSize(400, 120);
      frame.setVisible(true);
      field.requestFocusInWindow();
    });
  }
}
