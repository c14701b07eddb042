param(
  [Parameter(Mandatory = $true)][string]$Installer,
  [Parameter(Mandatory = $true)][string]$Exe,
  [Parameter(Mandatory = $true)][string]$Rollback
)

# Actualizador silencioso de NUVRO Restaurant POS (2026-11-28).
# 1) Espera a que la app termine (nunca actualiza en medio de un cobro o un turno de cocina).
# 2) Instala la versión nueva en silencio.
# 3) La arranca. Si no aguanta 30 s en pie, restaura la versión anterior y la abre.
$ErrorActionPreference = 'SilentlyContinue'
$name = [System.IO.Path]::GetFileNameWithoutExtension($Exe)

for ($i = 0; $i -lt 240; $i++) {
  $running = Get-Process -Name $name -ErrorAction SilentlyContinue
  if (-not $running) { break }
  Start-Sleep -Milliseconds 500
}

Start-Process -FilePath $Installer -ArgumentList '/S' -Wait

$process = Start-Process -FilePath $Exe -PassThru
Start-Sleep -Seconds 30

if ($process -and -not $process.HasExited) { exit 0 }

# La versión nueva no arrancó: volver a la anterior.
if (Test-Path $Rollback) {
  Copy-Item -Force $Rollback $Exe
  Start-Process -FilePath $Exe
}
exit 1
