
using System;
using System.IO;
using System.Runtime.InteropServices;
public class NuvroRawPrinter {
  [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Unicode)]
  public class DOCINFOA {
    [MarshalAs(UnmanagedType.LPWStr)] public string pDocName;
    [MarshalAs(UnmanagedType.LPWStr)] public string pOutputFile;
    [MarshalAs(UnmanagedType.LPWStr)] public string pDataType;
  }
  [DllImport("winspool.drv", EntryPoint = "OpenPrinterW", SetLastError = true, CharSet = CharSet.Unicode)]
  public static extern bool OpenPrinter(string src, out IntPtr hPrinter, IntPtr pd);
  [DllImport("winspool.drv", EntryPoint = "ClosePrinter", SetLastError = true)]
  public static extern bool ClosePrinter(IntPtr hPrinter);
  [DllImport("winspool.drv", EntryPoint = "StartDocPrinterW", SetLastError = true, CharSet = CharSet.Unicode)]
  public static extern bool StartDocPrinter(IntPtr hPrinter, int level, [In] DOCINFOA di);
  [DllImport("winspool.drv", EntryPoint = "EndDocPrinter")]
  public static extern bool EndDocPrinter(IntPtr hPrinter);
  [DllImport("winspool.drv", EntryPoint = "StartPagePrinter")]
  public static extern bool StartPagePrinter(IntPtr hPrinter);
  [DllImport("winspool.drv", EntryPoint = "EndPagePrinter")]
  public static extern bool EndPagePrinter(IntPtr hPrinter);
  [DllImport("winspool.drv", EntryPoint = "WritePrinter")]
  public static extern bool WritePrinter(IntPtr hPrinter, IntPtr pBytes, int count, out int written);
  public static bool Send(string printer, string path) {
    IntPtr handle;
    if (!OpenPrinter(printer, out handle, IntPtr.Zero)) return false;
    DOCINFOA doc = new DOCINFOA();
    doc.pDocName = "NUVRO POS";
    doc.pDataType = "RAW";
    bool sent = false;
    if (StartDocPrinter(handle, 1, doc)) {
      if (StartPagePrinter(handle)) {
        byte[] bytes = File.ReadAllBytes(path);
        IntPtr mem = Marshal.AllocCoTaskMem(bytes.Length);
        Marshal.Copy(bytes, 0, mem, bytes.Length);
        int written;
        sent = WritePrinter(handle, mem, bytes.Length, out written) && written == bytes.Length;
        Marshal.FreeCoTaskMem(mem);
        EndPagePrinter(handle);
      }
      EndDocPrinter(handle);
    }
    ClosePrinter(handle);
    return sent;
  }
}

